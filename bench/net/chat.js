// Stands in for the chat application over the network benchmark's proxy: reports, on the load
// event, the wall-clock time of that event and the engine's own navigation timing, so the
// report's own trip over the slow link does not count.
'use strict';
window.addEventListener('load', () => {
  const at = performance.timeOrigin + performance.now();
  const nav = performance.getEntriesByType('navigation')[0];
  const timing = {};
  if (nav) {
    for (const key of ['fetchStart', 'domainLookupStart', 'domainLookupEnd', 'connectStart',
                       'secureConnectionStart', 'connectEnd', 'requestStart', 'responseStart',
                       'responseEnd', 'transferSize']) {
      timing[key] = nav[key];
    }
  }
  fetch('/loaded', {
    method: 'POST',
    keepalive: true,
    body: JSON.stringify({ load: at, origin: performance.timeOrigin, href: location.href, timing }),
  });
});
