// Shared by the benchmark pages. The same page runs in the shell and in the bare program: in
// the shell a call goes through the bridge, in the bare program to the engine's script message
// handler with reply (messages mode) or to its echo scheme (calls mode).
'use strict';

const benchParams = new URLSearchParams(location.search);
const benchServer = 'http://127.0.0.1:' + benchParams.get('port');

// Results and phase marks go to the loopback server; it answers a mark only once it has taken
// its measurement, so the page waits for it.
function benchReport(kind, data) {
  return fetch(benchServer + '/' + kind, { method: 'POST', body: JSON.stringify(data) }).then(
    (r) => r.text());
}

const benchHandler = window.webkit && window.webkit.messageHandlers &&
  window.webkit.messageHandlers.bench;
const benchCall = window.__PANE__
  ? (command, args) => window.__PANE__.core.invoke(command, args)
  : benchHandler
  ? (command, args) => benchHandler.postMessage({ command, args })
  : (command, args) =>
      fetch('bare-ipc://localhost/' + encodeURIComponent(command), {
        method: 'POST',
        body: JSON.stringify(args),
        headers: { 'Content-Type': 'application/json' },
        cache: 'no-store',
        credentials: 'omit',
      }).then((r) => r.json());

function percentile(values, p) {
  const sorted = Float64Array.from(values).sort();
  return sorted[Math.max(0, Math.ceil((p / 100) * sorted.length) - 1)];
}

function summary(count, elapsedMs, latencies) {
  return {
    count,
    ms: elapsedMs,
    per_second: (count * 1000) / elapsedMs,
    // The engine's clock counts whole milliseconds; the mean is still exact, because calls
    // start at every phase of its tick.
    mean_ms: latencies.reduce((a, b) => a + b, 0) / latencies.length,
    p50_ms: percentile(latencies, 50),
    p99_ms: percentile(latencies, 99),
    max_ms: percentile(latencies, 100),
  };
}

// Runs `main` once the page has loaded and reports its result, or the failure.
function benchRun(main) {
  window.addEventListener('load', () => {
    main().then(
      (result) => benchReport('result', { ok: true, result }),
      (e) => benchReport('result', { ok: false, error: String(e && e.stack ? e.stack : e) }));
  });
}
