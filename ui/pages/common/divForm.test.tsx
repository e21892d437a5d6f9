import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { submitOnEnter } from './divForm';

afterEach(cleanup);

describe('submitOnEnter', () => {
  it.each([
    ['Enter in a text field', <input />, { key: 'Enter' }, 1],
    ['Enter in a number field', <input type="number" />, { key: 'Enter' }, 1],
    ['Enter while an input method composes', <input />, { key: 'Enter', isComposing: true }, 0],
    ['another key', <input />, { key: 'a' }, 0],
    ['Enter in a select', <input role="combobox" />, { key: 'Enter' }, 0],
    ['Enter on a check box', <input type="checkbox" />, { key: 'Enter' }, 0],
    ['Enter on a button', <button type="button">x</button>, { key: 'Enter' }, 0],
    ['Enter a field has taken for itself', <input onKeyDown={(e) => e.preventDefault()} />, { key: 'Enter' }, 0],
  ])('%s', (_, field, key, submits) => {
    const submit = vi.fn();
    const { container } = render(<div onKeyDown={submitOnEnter(submit)}>{field}</div>);
    fireEvent.keyDown(container.querySelector('input, button')!, key);
    expect(submit).toHaveBeenCalledTimes(submits);
  });
});
