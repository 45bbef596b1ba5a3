// Desktop notifications: lets the shell tell a page that one of its notifications could not be
// shown (no notification service), by firing that notification's `error` event; and shows
// pages of origins the shell does not trust the refusal they would get, from the start.
(function () {
  'use strict';
  const Native = window.Notification;
  if (typeof Native !== 'function' || Object.prototype.hasOwnProperty.call(window, '__PANE_NOTIFICATIONS__')) return;
  const trusted = @PANE_TRUSTED_ORIGINS@;
  const live = [];
  const limit = 100;

  class Notification extends Native {
    constructor(title, options) {
      super(title, options);
      live.push(this);
      if (live.length > limit) live.shift();
      const forget = () => {
        const i = live.indexOf(this);
        if (i >= 0) live.splice(i, 1);
      };
      this.addEventListener('close', forget);
      this.addEventListener('error', forget);
    }
  }

  // Granted is granted, with or without a click: the engine would answer "denied" to a page
  // that asks outside a user gesture.
  function answer(callback, value) {
    if (typeof callback === 'function') setTimeout(() => callback(value), 0);
    return Promise.resolve(value);
  }
  const nativeRequest = Native.requestPermission;
  const isTrusted = trusted.includes(window.location.origin);
  Object.defineProperty(Notification, 'requestPermission', {
    value: function requestPermission(callback) {
      if (!isTrusted) return answer(callback, 'denied');
      if (Native.permission === 'granted') return answer(callback, 'granted');
      return nativeRequest.call(Native, callback);
    },
    writable: true,
    configurable: true,
  });

  if (!isTrusted) {
    Object.defineProperty(Notification, 'permission', { get: () => 'denied', configurable: true });
    const permissions = navigator.permissions;
    const query = permissions && permissions.query;
    if (typeof query === 'function') {
      permissions.query = function (descriptor) {
        return query.call(permissions, descriptor).then((status) => {
          if (descriptor && descriptor.name === 'notifications')
            Object.defineProperty(status, 'state', { get: () => 'denied', configurable: true });
          return status;
        });
      };
    }
  }

  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });
  Object.defineProperty(window, '__PANE_NOTIFICATIONS__', {
    value: Object.freeze({
      // The newest live notification with these texts failed.
      failed(title, body, tag) {
        for (let i = live.length - 1; i >= 0; --i) {
          const n = live[i];
          if (n.title === title && n.body === body && n.tag === tag) {
            live.splice(i, 1);
            n.dispatchEvent(new Event('error'));
            return;
          }
        }
      },
    }),
  });
})();
