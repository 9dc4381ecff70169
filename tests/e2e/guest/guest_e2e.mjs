// A phone joins the computer's party in a real browser: headless Chromium, driven over the
// DevTools protocol on a pipe (no debugging port, nothing but this process can reach it),
// opens the join link served by the guest server, joins under a name, plays the test tone,
// closes its tab and comes back, is removed, and is turned away from a full party.
//
// Run inside the browser's network namespace by run_guest_e2e.sh:
//   node guest_e2e.mjs SERVER_ADDRESS PORT PEERS_DIR HOST_COMMAND...
// HOST_COMMAND starts guest_e2e_host (in the server's namespace). Exits 0 when every step
// passed, 1 on the first failure.

import { createRequire } from "node:module";
import { join } from "node:path";

import { Browser, Host, log, waitFor } from "./browser_driver.mjs";

const [address, port, peersDir, ...hostCommand] = process.argv.slice(2);
const origin = `http://${address}:${port}`;
const WebSocket = createRequire(join(peersDir, "package.json"))("ws");

// --- plain players that fill the party ----------------------------------------------------------

// Three from each of the other machines on the test network (.11 to .14): one address holds
// only a few guests of the party.
function fillerGuest(index) {
  const clientId = `filler-${String(index).padStart(4, "0")}`;
  const localAddress = address.replace(/\.\d+$/, `.${11 + Math.floor(index / 3)}`);
  const socket = new WebSocket(`ws://${address}:${port}/guest/${clientId}/sendspin`, { localAddress });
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
    // fillers join one after another as phones would.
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
