// Stands in for the chat application: tells the benchmark server when the page has loaded.
'use strict';
window.addEventListener('load', () => {
  fetch('/loaded', { method: 'POST', body: location.href });
});
