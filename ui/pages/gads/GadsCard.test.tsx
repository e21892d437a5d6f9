import { afterEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { withApp } from '../../test/kit';
import { GadsCard } from './GadsCard';
import type { GadsCardData } from './types';

const full: GadsCardData = {
  gk: 'dQw4w9WgXcQ', format: 'video', lang: 'en', headline: 'Heated Jacket — 50% OFF', advertiser: 'Peakline Trading Co., Ltd.',
  domain: 'shop.example.com', domains: ['shop.example.com', 'deals.example.net'], domain_count: 7, ad_count: 12,
  views: 123456, max_views: 2234567, delta_last_text: '+1,961', max_delta_last: 1961, delta_first_text: '-27', max_delta_first: -27,
  delta_invalid: false, upload_text: '2026-09-10', publish_text: '2026-09-11', channel: 'Peak Outdoor TV', duration_text: '0:22 · 16:9',
  thumb: 'https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg', video_id: 'dQw4w9WgXcQ',
  youtube: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ', landing: 'https://shop.example.com/p', ad_detail: 'https://ads.example/x',
  ar_id: 'AR01', copy_desc: 'Warm in minutes.', is_favorite: true,
};

// The image never arrives here: the picture stays as it is while loading.
class HeldImage {
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  src = '';
  static made: HeldImage[] = [];
  constructor() {
    HeldImage.made.push(this);
  }
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  HeldImage.made = [];
});

describe('GadsCard', () => {
  // The markup is what the page's look and find-in-page rest on: it stays as it is, byte for byte.
  test.each<[string, GadsCardData, boolean, boolean]>([
    ['every row, playable', full, false, true],
    ['compact, not playable without a preview', { ...full, is_favorite: false }, true, false],
    ['image card, one domain, no optional rows', { gk: 'g2', format: 'image', domain: 'a.example', domains: ['a.example'], domain_count: 1, thumb: 'https://img.example/a.jpg' }, false, true],
    ['text card without picture or title', { id: 7, format: 'text', delta_invalid: true, delta_last_text: '+3' }, false, true],
    ['no domain at all', { gk: 'g3' }, true, true],
  ])('%s', (_name, card, compact, preview) => {
    vi.stubGlobal('Image', HeldImage);
    const { container } = render(withApp(<GadsCard card={card} compact={compact} onPreview={preview ? () => {} : undefined} />));
    expect(container.querySelector('[data-card]')!.outerHTML).toMatchSnapshot();
  });

  test('a picture that fails leaves the cover without it; the play layer opens the preview', () => {
    vi.stubGlobal('Image', HeldImage);
    const onPreview = vi.fn();
    const { container } = render(withApp(<GadsCard card={full} compact={false} onPreview={onPreview} />));
    expect(container.querySelector('canvas')).not.toBeNull();
    act(() => HeldImage.made[0].onerror!());
    expect(container.querySelector('canvas')).toBeNull();
    fireEvent.click(container.querySelector('[role=button][aria-label=播放]')!);
    expect(onPreview).toHaveBeenCalledWith(full);
  });

  test('the play layer darkens under the pointer and lightens after', () => {
    const { container } = render(withApp(<GadsCard card={full} compact={false} onPreview={() => {}} />));
    const layer = container.querySelector<HTMLElement>('[aria-label=播放]')!;
    const at = layer.style.background;
    fireEvent.mouseEnter(layer);
    expect(layer.style.background).toBe('rgba(0, 0, 0, 0.34)');
    fireEvent.mouseLeave(layer);
    expect(layer.style.background).toBe(at);
  });
});
