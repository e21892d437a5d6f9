// Signs an update manifest for one package and puts both where the demo
// server answers them: OUT/<target>-<arch>-<version>.json and OUT/files/.
//   node scripts/sign-update.mjs KEY.pem PACKAGE VERSION TARGET ARCH BASE_URL OUT [NOTES]
// The answer is {"manifest": base64(JSON), "signature": base64(Ed25519 over
// "vantor-update-manifest\n" + those JSON bytes)}.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const [keyFile, pkg, version, target, arch, baseUrl, out, notes = `vantor ${version}`] = process.argv.slice(2);
if (!out) {
  console.error('usage: node scripts/sign-update.mjs KEY.pem PACKAGE VERSION TARGET ARCH BASE_URL OUT [NOTES]');
  process.exit(2);
}
if (!/^\d+\.\d+\.\d+$/.test(version)) throw new Error(`not a release number: ${version}`);
const bytes = fs.readFileSync(pkg);
const name = path.basename(pkg);
fs.mkdirSync(path.join(out, 'files'), { recursive: true });
fs.copyFileSync(pkg, path.join(out, 'files', name));
const manifest = Buffer.from(
  JSON.stringify({
    product: 'vantor',
    target,
    arch,
    version,
    notes,
    url: `${baseUrl.replace(/\/$/, '')}/updates/files/${encodeURIComponent(name)}`,
    size: bytes.length,
    sha256: crypto.createHash('sha256').update(bytes).digest('hex'),
  }),
);
const key = crypto.createPrivateKey(fs.readFileSync(keyFile));
const signature = crypto.sign(null, Buffer.concat([Buffer.from('vantor-update-manifest\n'), manifest]), key);
const file = path.join(out, `${target}-${arch}-${version}.json`);
fs.writeFileSync(file, JSON.stringify({ manifest: manifest.toString('base64'), signature: signature.toString('base64') }) + '\n');
console.log(`signed ${file}`);
