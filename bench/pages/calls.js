// Call round trips: `greet` one after another, with 1,000 in flight and all at once, or, with ?mode=leak, many calls
// between two marks at which the server takes the process tree's resident size.
'use strict';

const callArgs = { name: 'bench' };

function check(value) {
  // The shell answers a greeting, the bare echo its own argument; anything else is a failure.
  if (typeof value === 'string' ? !value.includes('bench') : value.name !== 'bench')
    throw new Error('unexpected answer ' + JSON.stringify(value));
}

async function sequential(count) {
  const latencies = new Float64Array(count);
  const start = performance.now();
  for (let i = 0; i < count; ++i) {
    const t = performance.now();
    check(await benchCall('greet', callArgs));
    latencies[i] = performance.now() - t;
  }
  return summary(count, performance.now() - start, latencies);
}

async function concurrent(count) {
  const latencies = new Float64Array(count);
  const start = performance.now();
  const calls = [];
  for (let i = 0; i < count; ++i) {
    const t = performance.now();
    calls.push(benchCall('greet', callArgs).then((v) => {
      check(v);
      latencies[i] = performance.now() - t;
    }));
  }
  await Promise.all(calls);
  return summary(count, performance.now() - start, latencies);
}

// `count` calls with `width` of them in flight all the time: each answer starts the next call.
async function inFlight(count, width) {
  const latencies = new Float64Array(count);
  let next = 0;
  const start = performance.now();
  async function lane() {
    while (next < count) {
      const i = next++;
      const t = performance.now();
      check(await benchCall('greet', callArgs));
      latencies[i] = performance.now() - t;
    }
  }
  await Promise.all(Array.from({ length: width }, lane));
  return summary(count, performance.now() - start, latencies);
}

// Calls in waves of `width` at a time, so that many calls finish quickly without one huge queue.
async function waves(count, width) {
  for (let done = 0; done < count; done += width) {
    const wave = [];
    for (let i = 0; i < width; ++i) wave.push(benchCall('greet', callArgs).then(check));
    await Promise.all(wave);
  }
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

benchRun(async () => {
  const count = Number(benchParams.get('count') || 10000);
  if (benchParams.get('mode') === 'leak') {
    const total = Number(benchParams.get('total') || 100000);
    await waves(count, 100);  // warm-up: pools and caches reach their working size
    await pause(1000);
    await benchReport('mark', { phase: 'before' });
    await waves(total, 100);
    await pause(1000);
    await benchReport('mark', { phase: 'after' });
    return { calls: total };
  }
  await sequential(500);  // warm-up
  return {
    sequential: await sequential(count),
    in_flight: await inFlight(count, 1000),
    concurrent: await concurrent(count),
  };
});
