// Kit forms that submit are laid out as a div, not a <form>: in WebKitGTK,
// visits to the settings sections and the policy tab as <form>s left memory
// behind (0.3 to 0.9 MiB a visit), as divs next to none; a bare page churning
// <form>s keeps nothing, so the cause lies in how the kit's form is built,
// which was not found. The form's submit button calls the form's submit();
// this keeps what a <form> does on Enter in one of its text or number fields.
import type { KeyboardEvent } from 'react';

// The input types a <form> submits from on Enter.
const SUBMITTING = new Set(['text', 'search', 'number', 'email', 'url', 'tel', 'password']);

/** A keydown handler for the form's div: Enter in a text or number field calls `submit`. */
export function submitOnEnter(submit: () => void) {
  return (e: KeyboardEvent<HTMLElement>) => {
    // A widget that takes Enter for itself (a select picking an option) says so.
    if (e.key !== 'Enter' || e.defaultPrevented || e.nativeEvent.isComposing) return;
    const field = e.target;
    if (!(field instanceof HTMLInputElement) || !SUBMITTING.has(field.type) || field.getAttribute('role') === 'combobox') return;
    e.preventDefault();
    submit();
  };
}
