// Shared by the engine-test pages: settle a call into {ok, value} and report to the test.
const invoke = (...args) => window.__PANE__.core.invoke(...args);

function settle(promise) {
  return promise.then(
    (value) => ({ ok: true, value }),
    (value) => ({ ok: false, value }));
}

function report(body) {
  return invoke('test_report', body);
}

// A promise that settles within `ms`, or reports that it did not.
function within(promise, ms) {
  return Promise.race([
    settle(promise),
    new Promise((resolve) => setTimeout(() => resolve({ pending: true }), ms)),
  ]);
}
