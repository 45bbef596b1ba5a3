// The page-side API: installs `window.__PANE__` whose `core` namespace offers `invoke`.
(function () {
  'use strict';
  const ipc = window.__PANE_IPC__;
  if (typeof ipc !== 'function' || window.__PANE__) return;

  const callbacks = new Map();
  let nextCallback = 1;

  // Registers a function native code can call back (events, channels); returns its id.
  function transformCallback(callback, once) {
    const id = nextCallback++;
    callbacks.set(id, { callback, once: Boolean(once) });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Native code delivers callback payloads through this entry.
  function runCallback(id, payload) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.callback(payload);
  }

  function invoke(command, args) {
    return ipc(command, args);
  }

  Object.defineProperty(window, '__PANE__', {
    value: {
      core: Object.freeze({ invoke, transformCallback, unregisterCallback, runCallback }),
    },
    enumerable: true,
  });
})();
