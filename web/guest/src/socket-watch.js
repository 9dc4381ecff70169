// Lets the page see the guest WebSocket that the Sendspin player opens: its messages
// (to follow the server's hello and stream start and end) and the close code, which
// tells a removal (4001) or a full party (4002) apart from a lost connection. The
// player makes its sockets with the global constructor, so a subclass of it is enough.

export function watchSockets(pathSuffix, handlers) {
  const Native = globalThis.WebSocket;
  class WatchedWebSocket extends Native {
    constructor(url, protocols) {
      super(url, protocols);
      if (!String(url).endsWith(pathSuffix)) return;
      handlers.created?.(this);
      this.addEventListener("open", () => handlers.open?.(this));
      this.addEventListener("message", (event) => handlers.message?.(this, event.data));
      this.addEventListener("close", (event) => handlers.close?.(this, event.code));
    }
  }
  globalThis.WebSocket = WatchedWebSocket;
}
