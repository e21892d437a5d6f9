// Makes the demo update key once (DIR/key.pem, Ed25519, PKCS#8) and prints
// its public half as the build option wants it: base64 of the 32 raw bytes.
// An organisation keeps its own key offline; this one is for `make run`.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const dir = process.argv[2];
if (!dir) {
  console.error('usage: node scripts/update-key.mjs DIR');
  process.exit(2);
}
const file = path.join(dir, 'key.pem');
if (!fs.existsSync(file)) {
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const { privateKey } = crypto.generateKeyPairSync('ed25519');
  fs.writeFileSync(file, privateKey.export({ type: 'pkcs8', format: 'pem' }), { mode: 0o600, flag: 'wx' });
}
const pub = crypto.createPublicKey(crypto.createPrivateKey(fs.readFileSync(file)));
process.stdout.write(Buffer.from(pub.export({ format: 'jwk' }).x, 'base64url').toString('base64'));
