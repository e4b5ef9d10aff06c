// alert and confirm answered by native host dialogs instead of the web view's own.
(() => {
  'use strict';
  const host = window.__veloriaHost;
  if (!host) return;
  const show = (message, cancel) =>
    host.invoke('dialog.message', { message: message === undefined ? '' : String(message), kind: 'info', cancel });

  // A native dialog cannot block the page's script, so both answer through a promise.
  window.alert = function alert(message) {
    show(message, false).catch(() => {});
  };
  window.confirm = function confirm(message) {
    return show(message, true).then((ok) => ok === true, () => false);
  };
})();
