// A phone's browser is heard in time with the computer's own output: headless Chromium joins
// the application model's party as a guest and plays into its own sink of the host's private
// sound server, beside the model's local output on the same bus; the host plays a click train
// into the capture and records the bus. The clicks the local output plays reach the guest, and
// the guest's median offset from the local output is within ±30 ms: loose, because a loaded
// machine makes the browser's output (and the local one) stumble now and then, late by up to
// a click's worth; a guest that plays its own static delay or counts its output latency twice
// is off by 40 ms or more.
//
// Run inside the browser's network namespace by run_guest_e2e.sh:
//   node guest_timing.mjs SERVER_ADDRESS PORT PEERS_DIR HOST_COMMAND...
// HOST_COMMAND starts guest_timing_host (in the server's namespace). CLICKS in the environment
// sets the length of the click train (two a second); the default suits CI. Exits 0 when the
// guest was in time, 1 otherwise.

import { Browser, Host, log, waitFor } from "./browser_driver.mjs";

const [address, port, , ...hostCommand] = process.argv.slice(2);
const origin = `http://${address}:${port}`;
const clicks = Number(process.env.CLICKS ?? 24);
const BOUND_MS = 30;
// A stumble can swallow a click, on either output; more than one in eight is a fault.
const LOST_ALLOWED = 1 / 8;

function parseFields(line) {
  return Object.fromEntries(
    line
      .split(" ")
      .slice(1)
      .map((field) => field.split("="))
      .map(([key, value]) => [key, Number(value)]),
  );
}

async function main() {
  const host = new Host(hostCommand);
  await host.saw(`listening ${port}`, 0, 30000);
  const pulseLine = host.lines.find((line) => line.startsWith("pulse "));
  const [, server, sink] = pulseLine.split(" ");
  const browser = new Browser({ env: { PULSE_SERVER: server, PULSE_SINK: sink } });
  let passed = false;
  try {
    const tab = await browser.open(`${origin}/join`);
    const clientId = await tab.eval("window.ondrelGuest.clientId");
    await tab.join("Timer");
    await host.saw(`status ${clientId} playing`, 0, 20000);
    await tab.waitPhase("playing");
    await waitFor("the player's clock sync", () => tab.eval("!!window.ondrelGuest.timeSync?.synced"));
    // The player settles on its output clock and its latency estimate within seconds; the
    // measurement starts once it has scheduled audio for a while.
    await waitFor(
      "the player's output",
      async () => (await tab.eval("window.ondrelGuest.sync?.outputLatencyMs ?? 0")) > 0,
    );
    await new Promise((resolve) => setTimeout(resolve, 4000));
    log(`player: ${await tab.eval("JSON.stringify({ ...window.ondrelGuest.sync, clock: window.ondrelGuest.clock })")}`);

    const mark = host.mark();
    host.tell(`measure ${clicks}`);
    const line = await waitFor(
      "the host's measurement",
      () => host.lines.slice(mark).find((l) => l.startsWith("timing ") || l.startsWith("failed ")),
      clicks * 500 + 30000,
    );
    log(`player: ${await tab.eval("JSON.stringify({ ...window.ondrelGuest.sync, clock: window.ondrelGuest.clock })")}`);
    if (line.startsWith("failed ")) throw new Error(line);
    const result = parseFields(line);
    if (result.clicks < clicks * (1 - LOST_ALLOWED) || result.clicks > clicks) {
      throw new Error(`the local output played ${result.clicks} of ${clicks} clicks`);
    }
    if (result.lost > clicks * LOST_ALLOWED) throw new Error(`the guest lost ${result.lost} of ${clicks} clicks`);
    log(`guest ${result.offset.toFixed(2)} ms from the local output (p95 ${result.p95.toFixed(2)} ms)`);
    if (!(Math.abs(result.offset) <= BOUND_MS)) {
      throw new Error(`the guest is heard ${result.offset.toFixed(2)} ms off the local output (bound ±${BOUND_MS})`);
    }
    passed = true;
  } catch (error) {
    console.error(`guest timing FAILED: ${error.message}`);
  }
  await browser.close();
  const hostCode = await host.quit();
  if (hostCode !== 0) {
    console.error(`guest timing FAILED: the host exited with ${hostCode}`);
    return 1;
  }
  if (passed) console.log("guest timing: in time with the local output");
  return passed ? 0 : 1;
}

process.exit(await main());
