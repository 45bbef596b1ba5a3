// The page has loaded and is still the one shown: its refresh has not acted.
'use strict';
window.addEventListener('load', () => {
  report({ page: 'lead', href: location.href });
});
