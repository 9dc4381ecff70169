// Drives the computer's side (a host process that reports line by line) and headless Chromium
// over the DevTools protocol on a pipe (no debugging port, nothing but this process can reach
// it), for the guest browser tests.

import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const started = Date.now();
export const log = (text) => console.log(`[${((Date.now() - started) / 1000).toFixed(1)}s] ${text}`);
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(what, probe, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// --- the computer's side ----------------------------------------------------------------------

export class Host {
  constructor(command) {
    this.lines = [];
    this.child = spawn(command[0], command.slice(1), { stdio: ["pipe", "pipe", "inherit"] });
    let rest = "";
    this.child.stdout.on("data", (chunk) => {
      rest += chunk;
      const parts = rest.split("\n");
      rest = parts.pop();
      for (const line of parts) {
        this.lines.push(line);
        log(`host: ${line}`);
      }
    });
    this.exited = new Promise((resolve) => this.child.on("exit", resolve));
  }
  mark() {
    return this.lines.length;
  }
  // The first line from `since` on that equals `text`.
  saw(text, since = 0, timeoutMs = 15000) {
    return waitFor(`host line "${text}"`, () => this.lines.slice(since).includes(text), timeoutMs);
  }
  tell(command) {
    this.child.stdin.write(`${command}\n`);
  }
  // The host's exit code: 0 when it stopped cleanly (sanitizer builds also check for leaks).
  async quit() {
    this.child.stdin.end("quit\n");
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    const code = await this.exited;
    clearTimeout(timer);
    return code;
  }
}

// --- the browser ------------------------------------------------------------------------------

// Recorded in every page before its own scripts run: the guest socket's close codes and how
// many binary (audio) messages reached the page.
const INSTRUMENT = `
  window.__guest = { closes: [], binary: 0 };
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(url, protocols) {
      super(url, protocols);
      this.addEventListener("close", (e) => window.__guest.closes.push(e.code));
      this.addEventListener("message", (e) => {
        if (typeof e.data !== "string") window.__guest.binary += 1;
      });
    }
  };
`;

export class Browser {
  // `env` is added to the browser's environment (its sound server and sink, say), `args` to its
  // command line (a user agent, say).
  constructor({ env = {}, args = [] } = {}) {
    this.profile = mkdtempSync(join(tmpdir(), "ondrel-chromium-"));
    this.child = spawn(
      "chromium",
      [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--autoplay-policy=no-user-gesture-required",
        `--user-data-dir=${this.profile}`,
        "--remote-debugging-pipe",
        ...args,
        "about:blank",
      ],
      { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"], env: { ...process.env, ...env } },
    );
    this.exited = new Promise((resolve) => this.child.on("exit", resolve));
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    let rest = Buffer.alloc(0);
    this.child.stdio[4].on("data", (chunk) => {
      rest = Buffer.concat([rest, chunk]);
      for (let end = rest.indexOf(0); end >= 0; end = rest.indexOf(0)) {
        const message = JSON.parse(rest.subarray(0, end).toString("utf8"));
        rest = rest.subarray(end + 1);
        this.dispatch(message);
      }
    });
  }
  dispatch(message) {
    if (message.id !== undefined) {
      const waiting = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.error) waiting?.reject(new Error(`${waiting.method}: ${message.error.message}`));
      else waiting?.resolve(message.result);
    } else {
      for (const listener of this.listeners) listener(message);
    }
  }
  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.child.stdio[3].write(JSON.stringify(message) + "\0");
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }));
  }
  // A new tab, in its own browser context (its own storage: another phone) when asked.
  async open(url, { newPhone = false } = {}) {
    const context = newPhone ? (await this.send("Target.createBrowserContext")).browserContextId : undefined;
    const { targetId } = await this.send("Target.createTarget", {
      url: "about:blank",
      ...(context ? { browserContextId: context } : {}),
    });
    const { sessionId } = await this.send("Target.attachToTarget", { targetId, flatten: true });
    const tab = new Tab(this, targetId, sessionId);
    await tab.send("Page.enable");
    await tab.send("Runtime.enable");
    await tab.send("Page.addScriptToEvaluateOnNewDocument", { source: INSTRUMENT });
    await tab.send("Page.navigate", { url });
    await waitFor("the page to load", () =>
      tab.eval("document.readyState === 'complete' && !!document.body.dataset.phase"),
    );
    return tab;
  }
  // The browser's own processes (its descendants) whose command line holds `marker`, such as
  // "--type=renderer" or "audio.mojom.AudioService".
  processes(marker) {
    const children = new Map();
    const lines = new Map();
    for (const entry of readdirSync("/proc")) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
        const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
        if (!children.has(parent)) children.set(parent, []);
        children.get(parent).push(Number(entry));
        lines.set(Number(entry), readFileSync(`/proc/${entry}/cmdline`, "utf8").replaceAll("\0", " "));
      } catch {
        // gone meanwhile
      }
    }
    const found = [];
    const walk = (pid) => {
      for (const child of children.get(pid) ?? []) {
        if (lines.get(child)?.includes(marker)) found.push(child);
        walk(child);
      }
    };
    walk(this.child.pid);
    return found;
  }
  // Holds the processes still for `ms`, as a machine under load holds them now and then.
  async stall(pids, ms) {
    for (const pid of pids) process.kill(pid, "SIGSTOP");
    await sleep(ms);
    for (const pid of pids) process.kill(pid, "SIGCONT");
  }
  async close() {
    try {
      await Promise.race([this.send("Browser.close"), sleep(3000)]);
    } catch {
      // already gone
    }
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 3000);
    await this.exited;
    clearTimeout(timer);
    rmSync(this.profile, { recursive: true, force: true });
  }
}

export class Tab {
  constructor(browser, targetId, sessionId) {
    Object.assign(this, { browser, targetId, sessionId });
  }
  send(method, params = {}) {
    return this.browser.send(method, params, this.sessionId);
  }
  async eval(expression) {
    const { result, exceptionDetails } = await this.send("Runtime.evaluate", {
      expression,
      returnByValue: true,
      awaitPromise: true,
      userGesture: true,
    });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.text}`);
    // -0, NaN and the infinities come as text, not as a value.
    if (result.unserializableValue !== undefined) return Number(result.unserializableValue);
    return result.value;
  }
  phase() {
    return this.eval("document.body.dataset.phase");
  }
  waitPhase(phase, timeoutMs) {
    return waitFor(`phase ${phase}`, async () => (await this.phase()) === phase, timeoutMs);
  }
  async join(name) {
    await this.eval(
      `(() => { const n = document.getElementById("name"); n.value = ${JSON.stringify(name)};` +
        ` n.dispatchEvent(new Event("change")); document.getElementById("join").click(); })()`,
    );
  }
  close() {
    return this.browser.send("Target.closeTarget", { targetId: this.targetId });
  }
}

