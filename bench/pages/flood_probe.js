// A shell page's call latency while another window's remote page floods the bridge. In each
// phase the page calls `greet` over and over while the server measures the window's ping
// answers; the server answers the phase's mark once its own measurement is done.
'use strict';

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function phase(name) {
  const latencies = [];
  let running = true;
  const loop = (async () => {
    while (running) {
      const t = performance.now();
      const value = await benchCall('greet', { name: 'probe' });
      latencies.push(performance.now() - t);
      if (typeof value !== 'string' || !value.includes('probe'))
        throw new Error('unexpected answer ' + JSON.stringify(value));
      await pause(5);
    }
  })();
  const measured = JSON.parse(await benchReport('mark', { phase: name }));
  running = false;
  await loop;
  return { calls: summary(latencies.length, 0, latencies), server: measured };
}

benchRun(async () => ({ idle: await phase('idle'), flood: await phase('flood') }));
