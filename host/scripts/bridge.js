// The page's door to the host, injected before any page script runs.
(() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veloria;
  if (!channel || window.__veloriaHost) return;

  const post = channel.postMessage.bind(channel);
  const handlers = new Map(); // listener id -> { event, handler }

  // Messages go as JSON text: an uncloneable value would leave the promise pending for ever.
  const invoke = (cmd, args = {}) => {
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args ?? {} });
    } catch (error) {
      return Promise.reject(new Error(`${cmd}: arguments are not JSON: ${error.message}`));
    }
    return post(message).then(
      (text) => (typeof text === 'string' && text !== '' ? JSON.parse(text) : null),
      (error) => {
        throw error instanceof Error ? error : new Error(String(error));
      },
    );
  };

  const listen = (event, handler) =>
    invoke('event.listen', { event: String(event) }).then((id) => {
      handlers.set(id, { event: String(event), handler });
      return id;
    });

  const unlisten = (event, id) => {
    handlers.delete(id);
    return invoke('event.unlisten', { event: String(event), id });
  };

  // Called by the host with the event name and the payload's JSON text.
  const emit = (event, payloadText) => {
    let payload = null;
    try {
      payload = JSON.parse(payloadText);
    } catch {}
    for (const [id, entry] of handlers) {
      if (entry.event !== event) continue;
      try {
        entry.handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  Object.defineProperty(window, '__veloriaHost', {
    value: Object.freeze({ invoke, listen, unlisten, _emit: emit }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
