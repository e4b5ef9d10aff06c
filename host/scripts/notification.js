// The page's Notification interface, backed by the host's desktop notifications.
(() => {
  'use strict';
  const host = window.__veloriaHost;
  if (!host) return;

  const asPageState = (answer) =>
    answer === 'granted' || answer === 'denied' ? answer : 'default'; // "prompt", "prompt-with-rationale"
  let permission = 'default';

  class Notification extends EventTarget {
    #title;
    #options;

    constructor(title, options = {}) {
      super();
      if (arguments.length === 0) throw new TypeError("Failed to construct 'Notification': 1 argument required");
      this.#title = String(title);
      this.#options = options && typeof options === 'object' ? { ...options } : {};
      this.onclick = this.onshow = this.onerror = this.onclose = null;
      host.invoke('notification.notify', { ...this.#options, title: this.#title }).catch(() => {});
    }

    get title() { return this.#title; }
    get body() { return this.#options.body === undefined ? '' : String(this.#options.body); }
    get tag() { return this.#options.tag === undefined ? '' : String(this.#options.tag); }
    get icon() { return this.#options.icon === undefined ? '' : String(this.#options.icon); }
    get data() { return this.#options.data ?? null; }
    get silent() { return this.#options.silent ?? null; }
    close() {}

    static get permission() { return permission; }
    static get maxActions() { return 0; }

    static requestPermission(callback) {
      return host.invoke('notification.requestPermission', {}).then((answer) => {
        permission = asPageState(answer);
        if (typeof callback === 'function') callback(permission);
        return answer;
      });
    }
  }

  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });
  host.invoke('notification.permissionState', {}).then(
    (answer) => { permission = asPageState(answer); },
    () => {},
  );
})();
