export const SIGN_IN_READY: string;
