import crypto from 'node:crypto';
import jpeg from 'jpeg-js';

/**
 * The size and shape of the picture a real source serves at that address: video
 * posters are JPEGs of fixed sizes (the "hq" one is 4:3 with the 16:9 frame
 * between black bars), display ads and product photos are rasters of their own
 * sizes. A client decodes each at this size, so the demo's pictures cost it what
 * real ones do.
 */
export function pictureShape(address: string): { width: number; height: number; bars: number } {
  const poster = address.match(/\/(maxresdefault|sddefault|hqdefault|mqdefault|default)\.jpg/);
  if (poster) {
    const sizes: Record<string, [number, number, number]> = {
      maxresdefault: [1280, 720, 0],
      sddefault: [640, 480, 60],
      hqdefault: [480, 360, 45],
      mqdefault: [320, 180, 0],
      default: [120, 90, 11],
    };
    const [width, height, bars] = sizes[poster[1]];
    return { width, height, bars };
  }
  if (/\/simgad\//.test(address)) return { width: 300, height: 250, bars: 0 };
  if (/\/t45\.1600-4\//.test(address)) return { width: 600, height: 600, bars: 0 };
  return { width: 480, height: 270, bars: 0 };
}

function hsl(h: number, s: number, l: number): [number, number, number] {
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => {
    const k = (n + h / 30) % 12;
    return Math.round(255 * (l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
  };
  return [f(0), f(8), f(4)];
}

// 3×5 digits for the address tag in the corner.
const GLYPHS: Record<string, string> = {
  '0': '111101101101111', '1': '010110010010111', '2': '111001111100111', '3': '111001111001111',
  '4': '101101111001001', '5': '111100111001111', '6': '111100111101111', '7': '111001001001001',
  '8': '111101111101111', '9': '111101111001111', a: '010101111101101', b: '110101110101110',
  c: '111100100100111', d: '110101101101110', e: '111100111100111', f: '111100111100100',
};

/**
 * A JPEG made from the hash of the address: the same address always gives the same
 * picture, and nothing is fetched from anywhere. No text from the address goes into it.
 */
export function pictureFor(address: string): Buffer {
  const h = crypto.createHash('sha256').update(address).digest();
  const { width: w, height: full, bars } = pictureShape(address);
  const hgt = full - 2 * bars;
  const hue = (h[0] * 360) / 256;
  const hue2 = (hue + 40 + (h[1] % 120)) % 360;
  const from = hsl(hue, 0.65, 0.45);
  const to = hsl(hue2, 0.7, 0.25);
  const shapes = Array.from({ length: 6 }, (_, i) => {
    const b = h.subarray(2 + i * 4, 6 + i * 4);
    const r = 20 + Math.round((b[2] / 255) * (hgt / 3));
    const tone = (hue + b[3]) % 360;
    return {
      round: i % 2 === 0,
      cx: Math.round((b[0] / 255) * w),
      cy: Math.round((b[1] / 255) * hgt),
      r,
      colour: i % 2 === 0 ? hsl(tone, 0.7, 0.65) : hsl(tone, 0.6, 0.4),
      alpha: i % 2 === 0 ? 0.55 : 0.45,
    };
  });
  const data = Buffer.alloc(w * full * 4, 255);
  // Black bars, then the gradient, then each shape over its own box only.
  data.fill(0, 0, bars * w * 4);
  data.fill(0, (bars + hgt) * w * 4);
  for (let y = 0; y < full * w; y++) data[y * 4 + 3] = 255;
  for (let py = 0; py < hgt; py++) {
    let o = (py + bars) * w * 4;
    for (let x = 0; x < w; x++, o += 4) {
      const t = (x / w + py / hgt) / 2;
      data[o] = from[0] + (to[0] - from[0]) * t;
      data[o + 1] = from[1] + (to[1] - from[1]) * t;
      data[o + 2] = from[2] + (to[2] - from[2]) * t;
    }
  }
  for (const s of shapes) {
    const [rx, ry] = s.round ? [s.r, s.r] : [s.r / 2, s.r / 3];
    for (let py = Math.max(0, Math.ceil(s.cy - ry)); py <= Math.min(hgt - 1, s.cy + ry); py++) {
      for (let x = Math.max(0, Math.ceil(s.cx - rx)); x <= Math.min(w - 1, s.cx + rx); x++) {
        if (s.round && (x - s.cx) ** 2 + (py - s.cy) ** 2 > s.r * s.r) continue;
        const o = ((py + bars) * w + x) * 4;
        for (let c = 0; c < 3; c++) data[o + c] += (s.colour[c] - data[o + c]) * s.alpha;
      }
    }
  }
  // The tag: eight hex digits of the hash, white, bottom right.
  const tag = h.subarray(28, 32).toString('hex');
  const scale = Math.max(1, Math.round(hgt / 135));
  const x0 = w - 12 - tag.length * 4 * scale;
  const y0 = bars + hgt - 12 - 5 * scale;
  [...tag].forEach((ch, n) => {
    const glyph = GLYPHS[ch];
    for (let gy = 0; gy < 5; gy++)
      for (let gx = 0; gx < 3; gx++) {
        if (glyph[gy * 3 + gx] !== '1') continue;
        for (let sy = 0; sy < scale; sy++)
          for (let sx = 0; sx < scale; sx++) {
            const px = x0 + (n * 4 + gx) * scale + sx;
            const o = ((y0 + gy * scale + sy) * w + px) * 4;
            for (let c = 0; c < 3; c++) data[o + c] += (255 - data[o + c]) * 0.7;
          }
      }
  });
  return jpeg.encode({ data, width: w, height: full }, 82).data;
}
