// Where this phone stands as a guest speaker, and whether to (re)connect. The same
// table as the phone app's speaker state, so the page and the app behave alike.

export const Phase = Object.freeze({
  join: "join", // not joined; the page offers to join
  joining: "joining", // connecting, or connected and waiting for the stream
  playing: "playing",
  paused: "paused", // connected, no stream running
  reconnecting: "reconnecting",
  removed: "removed", // the computer removed this phone for good
  full: "full", // every guest place is taken
  unsupported: "unsupported", // the computer sent a format this page cannot play
});

// How long after the connection was first lost the page keeps trying.
export const PATIENCE_SEC = 15;
// Connected for this long without a stream: the computer is not sending, show it as paused.
export const IDLE_AFTER_SEC = 2;

export const CLOSE_REMOVED = 4001;
export const CLOSE_FULL = 4002;

const IN = new Set([Phase.joining, Phase.playing, Phase.paused, Phase.reconnecting]);

export class SpeakerState {
  constructor() {
    this.phase = Phase.join;
    this.lostSince = null; // seconds; set only while reconnecting
  }

  get isIn() {
    return IN.has(this.phase);
  }

  // True when the page should connect.
  join() {
    if (this.isIn) return false;
    this.phase = Phase.joining;
    this.lostSince = null;
    return true;
  }

  leave() {
    this.phase = Phase.join;
    this.lostSince = null;
  }

  // The server's hello arrived.
  hello() {
    if (this.phase === Phase.reconnecting) this.phase = Phase.joining;
    if (this.phase === Phase.joining || this.phase === Phase.playing || this.phase === Phase.paused) {
      this.lostSince = null;
    }
  }

  // True when the stream can be played.
  streamStarted(sampleRate, channels, bitDepth) {
    if (!this.isIn) return false;
    this.lostSince = null;
    if (sampleRate === 48000 && channels === 2 && bitDepth === 16) {
      this.phase = Phase.playing;
      return true;
    }
    this.phase = Phase.unsupported;
    return false;
  }

  streamEnded() {
    if (this.phase === Phase.joining || this.phase === Phase.playing) this.phase = Phase.paused;
  }

  idle() {
    if (this.phase === Phase.joining) this.phase = Phase.paused;
  }

  // The connection closed with `closeCode`; `status` is the roster's word for this phone
  // when the page could ask for it. True when the page should connect again.
  lost(closeCode, status, atSec) {
    if (!this.isIn) return false;
    if (closeCode === CLOSE_REMOVED || status === "removed") {
      this.phase = Phase.removed;
      this.lostSince = null;
      return false;
    }
    if (closeCode === CLOSE_FULL || status === "full") {
      this.phase = Phase.full;
      this.lostSince = null;
      return false;
    }
    if (this.lostSince === null) this.lostSince = atSec;
    if (atSec - this.lostSince < PATIENCE_SEC) {
      this.phase = Phase.reconnecting;
      return true;
    }
    this.phase = Phase.join;
    this.lostSince = null;
    return false;
  }
}
