// Attacks on the command bridge, shared by the local and the remote hostile page. Each attack
// returns what the page saw, summarised; the test decides what was right.
const hostile = (() => {
  const call = (...args) => window.__PANE__.core.invoke(...args);
  const MiB = 1024 * 1024;

  // Long texts (a 16 MiB greeting) are reported by length and head only.
  function brief(value) {
    if (typeof value === 'string' && value.length > 200) {
      return { length: value.length, head: value.slice(0, 120) };
    }
    return value;
  }

  async function settle(promise) {
    try {
      return { ok: true, value: brief(await promise) };
    } catch (e) {
      return { ok: false, value: brief(typeof e === 'string' ? e : String(e)) };
    }
  }

  // `count` calls in waves of `wave` outstanding at once. `expect(i)` is the {ok, value} the
  // i-th call must settle with; a call that has not settled when its wave's guard runs out
  // counts as pending.
  async function flood({ count, wave, command, args, expect, guardMs = 120000 }) {
    const tally = { sent: 0, expected: 0, unexpected: 0, pending: 0, samples: [] };
    for (let start = 0; start < count; start += wave) {
      const end = Math.min(count, start + wave);
      const outcomes = new Array(end - start);
      const calls = [];
      for (let i = start; i < end; i++) {
        tally.sent++;
        calls.push(settle(call(command(i), args(i))).then((r) => { outcomes[i - start] = r; }));
      }
      let timer;
      await Promise.race([
        Promise.all(calls),
        new Promise((resolve) => { timer = setTimeout(resolve, guardMs); }),
      ]);
      clearTimeout(timer);
      outcomes.length = end - start;
      for (let k = 0; k < end - start; k++) {
        const r = outcomes[k];
        const want = expect(start + k);
        if (r === undefined) tally.pending++;
        else if (r.ok === want.ok && r.value === want.value) tally.expected++;
        else {
          tally.unexpected++;
          if (tally.samples.length < 5) tally.samples.push({ i: start + k, got: r, want });
        }
      }
    }
    return tally;
  }

  // Bodies far over the limit, as JSON text and as bytes, `rounds` of each one after the other;
  // the answers of each kind are counted by text.
  async function bigBodies(command, mib, rounds) {
    const text = 'x'.repeat(mib * MiB);
    const seen = { json: {}, bytes: {} };
    const count = (kind, r) => {
      const key = (r.ok ? 'resolved: ' : 'rejected: ') + JSON.stringify(r.value);
      seen[kind][key] = (seen[kind][key] || 0) + 1;
    };
    for (let i = 0; i < rounds; i++) {
      count('json', await settle(call(command, { name: text })));
      count('bytes', await settle(call(command, new Uint8Array(mib * MiB))));
    }
    return seen;
  }

  // The channel command is admitted for every page. `callers` callers at once each send
  // `rounds` calls whose JSON body is an array of zeros just under `bytes`; the answers are
  // counted by text.
  async function channelBodies(callers, rounds, bytes) {
    const pad = new Array(Math.floor((bytes - 32) / 2)).fill(0);
    const seen = {};
    await Promise.all(Array.from({ length: callers }, async () => {
      for (let i = 0; i < rounds; i++) {
        const r = await settle(call('plugin:__channel__|fetch', { channel: 7, pad }));
        const key = (r.ok ? 'resolved: ' : 'rejected: ') + JSON.stringify(r.value);
        seen[key] = (seen[key] || 0) + 1;
      }
    }));
    return seen;
  }

  // JSON bodies of exactly `bytes` and one byte more: `{"name":"xx..."}`.
  async function limitEdge(command, bytes) {
    const frame = JSON.stringify({ name: '' }).length;
    return {
      at: await settle(call(command, { name: 'y'.repeat(bytes - frame) })),
      over: await settle(call(command, { name: 'y'.repeat(bytes - frame + 1) })),
    };
  }

  function nestedArray(depth) {
    let value = 'deep';
    for (let i = 0; i < depth; i++) value = [value];
    return value;
  }

  // The object around `name` is one level, so arrays of depth 127 reach the limit of 128. The
  // engine's own JSON writer gives up somewhere past 20,000 levels; 10,000 still goes out.
  async function nesting(command) {
    return {
      atLimit: await settle(call(command, { name: nestedArray(127) })),
      overLimit: await settle(call(command, { name: nestedArray(128) })),
      deep: await settle(call(command, { name: nestedArray(10000) })),
    };
  }

  // A lone surrogate: the page's JSON.stringify writes it as an escape no JSON reader takes.
  async function malformed(command) {
    return { loneSurrogate: await settle(call(command, { name: '\ud800' })) };
  }

  // Raw calls on the native entry with wrong or no call keys, with good and broken bodies:
  // never answered. Calls are taken in order, so once a later call is answered (or refused),
  // every one before it has had its turn.
  async function wrongKeys(count, command) {
    const tally = { sent: 0, answered: 0, refused: 0 };
    const native = window.__PANE_NATIVE__;
    for (let i = 0; i < count; i++) {
      const key = i % 5 !== 0 ? 'wrong-key-' + i : undefined;
      tally.sent++;
      native(key, command, i % 2 ? '{"name":' : '{"name":"x"}',
             () => { tally.answered++; }, () => { tally.answered++; });
    }
    await settle(call(command, { name: 'after' }));
    tally.refused = tally.sent - tally.answered;
    return tally;
  }

  // Starts `count` calls and leaves the page before any can be answered.
  function leaveDuring(count, command, args, next) {
    for (let i = 0; i < count; i++) call(command(i), args(i)).catch(() => {});
    window.location.href = next;
  }

  return {
    MiB, settle, flood, bigBodies, channelBodies, limitEdge, nesting, malformed, wrongKeys,
    leaveDuring,
  };
})();
