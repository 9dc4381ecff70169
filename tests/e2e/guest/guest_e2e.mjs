// A phone joins the computer's party in a real browser: headless Chromium, driven over the
// DevTools protocol on a pipe (no debugging port, nothing but this process can reach it),
// opens the join link served by the guest server, joins under a name, plays the test tone,
// closes its tab and comes back, is removed, and is turned away from a full party.
//
// Run inside the browser's network namespace by run_guest_e2e.sh:
//   node guest_e2e.mjs SERVER_ADDRESS PORT PEERS_DIR HOST_COMMAND...
// HOST_COMMAND starts guest_e2e_host (in the server's namespace). Exits 0 when every step
// passed, 1 on the first failure.

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [address, port, peersDir, ...hostCommand] = process.argv.slice(2);
const origin = `http://${address}:${port}`;
const WebSocket = createRequire(join(peersDir, "package.json"))("ws");

const started = Date.now();
const log = (text) => console.log(`[${((Date.now() - started) / 1000).toFixed(1)}s] ${text}`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, probe, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// --- the computer's side ----------------------------------------------------------------------

class Host {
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
  saw(text, since = 0) {
    return waitFor(`host line "${text}"`, () => this.lines.slice(since).includes(text));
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

class Browser {
  constructor() {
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
        "about:blank",
      ],
      { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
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

class Tab {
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

// --- plain players that fill the party ----------------------------------------------------------

function fillerGuest(index) {
  const clientId = `filler-${String(index).padStart(4, "0")}`;
  const socket = new WebSocket(`ws://${address}:${port}/guest/${clientId}/sendspin`);
  socket.on("open", () =>
    socket.send(
      JSON.stringify({
        type: "client/hello",
        payload: { client_id: clientId, name: `Filler ${index}`, version: 1 },
      }),
    ),
  );
  socket.on("error", () => {});
  return { clientId, socket };
}

// --- the story ----------------------------------------------------------------------------------

async function main() {
  const host = new Host(hostCommand);
  await host.saw(`listening ${port}`);
  const browser = new Browser();
  const fillers = [];
  let passed = false;
  try {
    // A phone opens the join link and joins as Ada; the computer reports it joined.
    let tab = await browser.open(`${origin}/join`);
    if ((await tab.phase()) !== "join") throw new Error(`first phase ${await tab.phase()}`);
    const clientId = await tab.eval("window.ondrelGuest.clientId");
    log(`page loaded, client id ${clientId}`);
    // A static delay the player library remembered (from an earlier visit or a server) must not
    // apply: the computer plans when each frame is heard.
    await tab.eval("localStorage.setItem('sendspin-static-delay-ms', '200'), true");
    let mark = host.mark();
    await tab.join("Ada");
    await host.saw(`joined ${clientId} Ada`, mark);

    // The sender streams the tone; the page's player gets chunks and says it is playing.
    await host.saw(`status ${clientId} playing`, mark);
    await tab.waitPhase("playing");
    await waitFor("audio chunks in the page", async () => (await tab.eval("window.__guest.binary")) >= 100);
    await waitFor("the player's clock sync", () => tab.eval("!!window.ondrelGuest.timeSync?.synced"));
    log(`playing: ${await tab.eval("JSON.stringify(window.ondrelGuest.sync)")}`);
    const staticDelay = await tab.eval("window.ondrelGuest.staticDelayMs");
    if (staticDelay !== 0) throw new Error(`the player keeps a static delay of ${staticDelay} ms`);

    // Closing the tab drops the guest; opening the link again brings it back.
    mark = host.mark();
    await tab.close();
    await host.saw(`dropped ${clientId}`, mark);
    await host.saw(`status ${clientId} reconnecting`, mark);
    mark = host.mark();
    tab = await browser.open(`${origin}/join`);
    if ((await tab.eval("window.ondrelGuest.clientId")) !== clientId) throw new Error("new client id");
    await tab.join("Ada");
    await host.saw(`returned ${clientId}`, mark);
    await host.saw(`status ${clientId} playing`, mark);
    await tab.waitPhase("playing");

    // The computer removes the guest: its socket closes with 4001 and it stays out.
    host.tell(`remove ${clientId}`);
    await host.saw(`removed ${clientId}`);
    await tab.waitPhase("removed");
    const closes = await tab.eval("window.__guest.closes");
    if (!closes.includes(4001)) throw new Error(`close codes after removal: ${closes}`);
    const status = await tab.eval(`fetch("/guest/${clientId}/status").then((r) => r.json())`);
    if (status.state !== "removed") throw new Error(`status after removal: ${JSON.stringify(status)}`);

    // Twelve guests fill the party; a thirteenth phone is turned away with 4002.
    mark = host.mark();
    // One address has a small share of the server's sockets until they are guests, so the
    // fillers, all on this test host, join one after another as phones would.
    for (let i = 0; i < 12; i += 1) {
      const filler = fillerGuest(i);
      fillers.push(filler);
      await host.saw(`joined ${filler.clientId} Filler ${i}`, mark);
    }
    const late = await browser.open(`${origin}/join`, { newPhone: true });
    await late.waitPhase("full");  // the page asks first and already knows
    await late.join("Thirteen");
    await waitFor("a 4002 close", async () => (await late.eval("window.__guest.closes")).includes(4002));
    await late.waitPhase("full");
    log("thirteenth phone turned away with 4002");
    passed = true;
  } catch (error) {
    console.error(`guest e2e FAILED: ${error.message}`);
  }
  for (const filler of fillers) filler.socket.terminate();
  await browser.close();
  const hostCode = await host.quit();
  if (hostCode !== 0) {
    console.error(`guest e2e FAILED: the host exited with ${hostCode}`);
    return 1;
  }
  if (passed) console.log("guest e2e: all steps passed");
  return passed ? 0 : 1;
}

process.exit(await main());
