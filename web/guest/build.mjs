// Builds the guest page into the folder the guest server serves (resources/guest/):
// one script bundle with the Sendspin player inside, the markup, the style sheet and
// the licence of the bundled library. The page fetches nothing from elsewhere.
//
//   npm ci && npm run build

import { copyFile, mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import * as esbuild from "esbuild";

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, "..", "..", "resources", "guest");

// The page asks the computer for 16-bit PCM only, so the player's Opus fallback (a large
// decoder it would load on demand) is never needed and is left out of the bundle.
const leaveOutOpus = {
  name: "leave-out-opus",
  setup(build) {
    build.onResolve({ filter: /^opus-encdec\// }, (args) => ({ path: args.path, namespace: "unused" }));
    build.onLoad({ filter: /.*/, namespace: "unused" }, () => ({
      contents: 'throw new Error("Opus is not used by the guest page");',
      loader: "js",
    }));
  },
};

await rm(out, { recursive: true, force: true });
await mkdir(out, { recursive: true });

await esbuild.build({
  entryPoints: [join(here, "src", "main.js")],
  outfile: join(out, "app.js"),
  bundle: true,
  format: "iife",
  target: ["es2020"],
  legalComments: "none",
  charset: "utf8",
  logLevel: "warning",
  plugins: [leaveOutOpus],
});

await copyFile(join(here, "src", "index.html"), join(out, "index.html"));
await copyFile(join(here, "src", "style.css"), join(out, "style.css"));

const libraryDir = join(here, "node_modules", "@sendspin", "sendspin-js");
const library = JSON.parse(await readFile(join(libraryDir, "package.json"), "utf8"));
const licence = await readFile(join(libraryDir, "LICENSE"), "utf8");
await writeFile(
  join(out, "licenses.txt"),
  `app.js includes ${library.name} ${library.version} (${library.license}):\n\n${licence}`,
);
