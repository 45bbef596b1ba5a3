// Opener page functions, and link clicks handed to the desktop instead of the window.
(function () {
  'use strict';
  const bridge = window.__PANE__;
  if (!bridge || !bridge.core || bridge.opener) return;
  const invoke = bridge.core.invoke;

  const opener = Object.freeze({
    openUrl: (url, openWith) => invoke('plugin:opener|open_url', { url, with: openWith }),
    openPath: (path, openWith) => invoke('plugin:opener|open_path', { path, with: openWith }),
    revealItemInDir: (paths) =>
      invoke('plugin:opener|reveal_item_in_dir', { paths: Array.isArray(paths) ? paths : [paths] }),
  });
  Object.defineProperty(bridge, 'opener', { value: opener, enumerable: true });

  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const anchor = start && start.closest('a[href]');
    if (!anchor) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href, window.location.href);
    } catch (e) {
      return;
    }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    opener.openUrl(url.href).catch(() => {});
  });
})();
