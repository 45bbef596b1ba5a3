// Bridge transport: every call goes through the native entry the shell's web-process module
// gives this document, which tells the shell the document's origin as the engine knows it.
// The call key travels as a plain argument, so no object a page can reach ever holds it.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__PANE_IPC__')) return;
  const native = window.__PANE_NATIVE__;
  if (typeof native !== 'function') return;
  const key = '@PANE_CALL_KEY@';
  const P = Promise;
  const stringify = JSON.stringify;
  const isView = ArrayBuffer.isView;
  const U8 = Uint8Array;
  const from = Uint8Array.from;
  const isArray = Array.isArray;
  const toBytes = (v) => Number(v) & 255;

  function post(command, args) {
    // Bytes go as a Uint8Array, anything else as JSON text.
    let body;
    try {
      if (args instanceof ArrayBuffer) {
        body = new U8(args);
      } else if (isView(args)) {
        body = new U8(args.buffer, args.byteOffset, args.byteLength);
      } else if (isArray(args)) {
        body = from.call(U8, args, toBytes);
      } else {
        body = stringify(args === undefined ? {} : args);
        if (typeof body !== 'string') body = '';
      }
    } catch (e) {
      return P.reject(String(e));
    }
    const name = String(command);
    return new P((resolve, reject) => {
      native(key, name, body, resolve,
             (value) => reject(typeof value === 'string' ? value : stringify(value)));
    });
  }

  Object.defineProperty(window, '__PANE_IPC__', { value: Object.freeze(post) });
})();
