// Bridge transport: every call is a POST to the call scheme, so the engine, not the page,
// states which origin and frame a call comes from. The call key travels in a header.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__PANE_IPC__')) return;
  const key = '@PANE_CALL_KEY@';
  const endpoint = 'pane-ipc://localhost/';
  const fetchRef = window.fetch.bind(window);
  const never = new Promise(() => {});

  function encodeBody(args) {
    if (args instanceof ArrayBuffer) return [args, 'application/octet-stream'];
    if (ArrayBuffer.isView(args)) {
      const bytes = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      return [bytes.slice(), 'application/octet-stream'];
    }
    if (Array.isArray(args)) return [Uint8Array.from(args, (v) => Number(v) & 255), 'application/octet-stream'];
    return [JSON.stringify(args === undefined ? {} : args), 'application/json'];
  }

  function decode(response) {
    const type = response.headers.get('Content-Type') || '';
    return type.startsWith('application/octet-stream') ? response.arrayBuffer() : response.json();
  }

  function post(command, args) {
    let body, type;
    try {
      [body, type] = encodeBody(args);
    } catch (e) {
      return Promise.reject(String(e));
    }
    return fetchRef(endpoint + encodeURIComponent(String(command)), {
      method: 'POST',
      body,
      headers: { 'Content-Type': type, 'Pane-Call-Key': key },
      cache: 'no-store',
      credentials: 'omit',
    }).then(
      (response) => decode(response).then((value) => {
        if (response.ok) return value;
        throw typeof value === 'string' ? value : JSON.stringify(value);
      }),
      // A call that native code dropped is never answered.
      () => never);
  }

  Object.defineProperty(window, '__PANE_IPC__', { value: Object.freeze(post) });
})();
