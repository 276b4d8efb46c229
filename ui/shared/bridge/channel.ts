/** The text prefix a progress channel travels as: "__CHANNEL__:" and the channel's number. */
export const CHANNEL_PREFIX = '__CHANNEL__:'

/**
 * A page-side message channel handed to a command as an argument; the native side sends
 * messages through it (the re-index progress of `refresh_cache`, the updater's download progress).
 * It travels as "__CHANNEL__:<id>"; messages arrive through `__KOLVEX_IPC__.dispatchChannel(id, message)`.
 */
export class Channel<T> {
  readonly id: number
  onmessage: (message: T) => void

  constructor(id: number, onmessage: (message: T) => void) {
    this.id = id
    this.onmessage = onmessage
  }

  /** The wire form: "__CHANNEL__:<id>". */
  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`
  }
}
