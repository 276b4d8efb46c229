// The program's fixed values that the pages spell, each defined once; the native side defines the
// same ones for itself.

/** The port of the program's loopback server (the browser extension's routes, the sign-in relay). */
export const LOOPBACK_PORT = 27420

/** The shortest run a stop books: a shorter one books nothing, and a ticketless one keeps no draft. */
export const MIN_BOOKED_RUN_SECONDS = 60
