// Installs ext-hook.mjs: run peers as `node --import ./register.mjs peer.mjs`.
import { register } from 'node:module';
register('./ext-hook.mjs', import.meta.url);
