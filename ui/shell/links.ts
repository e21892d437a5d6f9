// Opens an outside address in the user's browser. (Body arrives with the UI shell.)
export async function openLink(_address: string): Promise<void> {}
