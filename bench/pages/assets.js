// Asset requests per second: the product's five assets fetched from the page's own origin,
// one after another and five at a time.
'use strict';

const assetPaths = [
  '/index.html',
  '/main.js',
  '/styles.css',
  '/assets/javascript.svg',
  '/assets/framework.svg',
];

async function fetchOne(path) {
  const response = await fetch(path, { cache: 'no-store' });
  if (!response.ok) throw new Error(path + ': status ' + response.status);
  return (await response.arrayBuffer()).byteLength;
}

async function oneByOne(rounds) {
  const latencies = new Float64Array(rounds * assetPaths.length);
  const start = performance.now();
  let n = 0;
  for (let r = 0; r < rounds; ++r) {
    for (const path of assetPaths) {
      const t = performance.now();
      await fetchOne(path);
      latencies[n++] = performance.now() - t;
    }
  }
  return summary(n, performance.now() - start, latencies);
}

async function fiveAtATime(rounds) {
  const latencies = new Float64Array(rounds);
  const start = performance.now();
  for (let r = 0; r < rounds; ++r) {
    const t = performance.now();
    await Promise.all(assetPaths.map(fetchOne));
    latencies[r] = performance.now() - t;
  }
  return summary(rounds * assetPaths.length, performance.now() - start, latencies);
}

benchRun(async () => {
  const rounds = Number(benchParams.get('rounds') || 1000);
  // The sizes show both programs serve the same bytes.
  const sizes = {};
  for (const path of assetPaths) sizes[path] = await fetchOne(path);
  await oneByOne(50);  // warm-up
  return { sizes, sequential: await oneByOne(rounds), parallel: await fiveAtATime(rounds) };
});
