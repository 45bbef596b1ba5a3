// Camera, microphone and screen as one frame's document sees them. Runs in the document's own
// world before any page script, with `ask(kinds)`: true when the shell trusts the frame's own
// origin, which it then tells the shell before the engine asks. A frame the shell does not
// trust is refused here, so no question it causes can name another page. Builtins are taken
// now: a page cannot reach the engine's functions through anything it replaces later.
(function (ask) {
  'use strict';
  if (typeof MediaDevices !== 'function') return;
  const proto = MediaDevices.prototype;
  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const reject = Promise.reject.bind(Promise);
  const resolve = Promise.resolve.bind(Promise);
  const Refusal = DOMException;
  const MIC = 1, CAMERA = 2, SCREEN = 4;

  const wanted = (constraints) => {
    if (constraints === null || typeof constraints !== 'object') return 0;
    return (constraints.audio ? MIC : 0) | (constraints.video ? CAMERA : 0);
  };
  const refused = () => reject(new Refusal('The request is not allowed.', 'NotAllowedError'));

  const guard = (name, wrapper) => {
    const original = proto[name];
    if (typeof original !== 'function') return;
    const wrapped = { [name](...args) { return wrapper(original, this, args); } }[name];
    define(proto, name, { value: wrapped, writable: true, configurable: true, enumerable: true });
  };
  guard('getUserMedia', (original, self, args) =>
    ask(wanted(args[0])) ? apply(original, self, args) : refused());
  guard('getDisplayMedia', (original, self, args) =>
    ask(SCREEN) ? apply(original, self, args) : refused());
  // Device names and ids go with the trust that capture needs.
  guard('enumerateDevices', (original, self, args) =>
    ask(0) ? apply(original, self, args) : resolve([]));

  // The engine answers a frame's permission query with the top page's state.
  if (typeof Permissions !== 'function') return;
  const query = Permissions.prototype.query;
  const then = Promise.prototype.then;
  if (typeof query !== 'function') return;
  const asked = new Set(['camera', 'microphone', 'notifications', 'display-capture']);
  const has = Set.prototype.has;
  const wrapped = {
    query(descriptor) {
      const answer = apply(query, this, [descriptor]);
      if (ask(0)) return answer;
      const name = descriptor !== null && typeof descriptor === 'object' ? descriptor.name : '';
      return apply(then, answer, [(status) => {
        if (apply(has, asked, [name])) define(status, 'state', { get: () => 'denied', configurable: true });
        return status;
      }]);
    },
  }.query;
  define(Permissions.prototype, 'query', { value: wrapped, writable: true, configurable: true, enumerable: true });
});
