import { afterEach, describe, expect, test } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import { ConfigProvider, theme } from 'antd';
import { SIGN_IN_MAP, SIGN_IN_SEED } from './signInTheme.derived';
import { FONT_FAMILY, PRIMARY, SIGN_IN_THEME, signInAlgorithm } from './signInTheme';
import { LOCKED_THEME } from './KitPhases';
import { signedInTheme } from './kitStyles';
import { signInStyles } from '../prerender';

afterEach(cleanup);

// What the kit hands the algorithm and what the screen's widgets read, under the given theme.
function renderUnder(config: typeof SIGN_IN_THEME) {
  const seeds: unknown[] = [];
  const algorithm = config.algorithm as typeof theme.darkAlgorithm;
  const spy: typeof theme.darkAlgorithm = (seed, map) => {
    seeds.push(seed);
    return algorithm(seed, map);
  };
  let token: unknown;
  function Probe() {
    token = theme.useToken().token;
    return null;
  }
  render(
    <ConfigProvider theme={{ ...config, algorithm: spy }}>
      <Probe />
    </ConfigProvider>,
  );
  return { seeds, token };
}

describe('the sign-in colours kept from the build', () => {
  test('are what the kit derives from the kept seed (after a kit upgrade: node scripts/sign-in-theme.mjs)', () => {
    expect(SIGN_IN_MAP).toEqual(theme.darkAlgorithm(SIGN_IN_SEED));
  });

  test('are derived for the seed the kit hands the sign-in screen, so they are used', () => {
    const { seeds } = renderUnder(SIGN_IN_THEME);
    expect(seeds.length).toBeGreaterThan(0);
    for (const s of seeds) expect(JSON.stringify(s)).toBe(JSON.stringify(SIGN_IN_SEED));
    expect(SIGN_IN_SEED.colorPrimary).toBe(PRIMARY);
  });

  test('give the widgets the same tokens as the kit dark algorithm itself', () => {
    const kept = renderUnder(SIGN_IN_THEME).token;
    cleanup();
    const own = renderUnder({ ...SIGN_IN_THEME, algorithm: theme.darkAlgorithm }).token;
    expect(kept).toEqual(own);
  });

  test.each([
    ['another primary colour', { ...SIGN_IN_SEED, colorPrimary: '#ff0000' }, undefined],
    ['another radius', { ...SIGN_IN_SEED, borderRadius: 2 }, undefined],
    ['a map from an earlier algorithm', SIGN_IN_SEED, theme.defaultAlgorithm(SIGN_IN_SEED)],
  ])('any other input (%s) goes to the kit algorithm', (_name, seed, map) => {
    expect(signInAlgorithm(seed, map)).toEqual(theme.darkAlgorithm(seed, map));
  });

  test('hands out a copy, so a caller that writes to it cannot change the kept colours', () => {
    signInAlgorithm(SIGN_IN_SEED).colorPrimary = '#000000';
    expect(signInAlgorithm(SIGN_IN_SEED).colorPrimary).toBe(SIGN_IN_MAP.colorPrimary);
  });
});

describe('the font list', () => {
  test.each([
    ['signed out', () => SIGN_IN_THEME],
    ['locked', () => LOCKED_THEME],
    ['signed in', () => signedInTheme()],
  ])('is the one list, without names only a Mac has, %s', (_name, config) => {
    const { token } = renderUnder({ algorithm: theme.defaultAlgorithm, ...config() });
    expect((token as { fontFamily: string }).fontFamily).toBe(FONT_FAMILY);
    expect(FONT_FAMILY).not.toMatch(/apple|BlinkMac|Helvetica Neue/i);
    expect(FONT_FAMILY).toMatch(/^'Segoe UI'.*sans-serif.*'Segoe UI Emoji'/);
  });

  test('is what the page carries for the sign-in screen', () => {
    expect(signInStyles().used).toContain(`--ant-font-family:${FONT_FAMILY};`);
  });
});
