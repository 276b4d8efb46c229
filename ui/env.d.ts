/// <reference types="vite/client" />
interface ImportMetaEnv {
  readonly VITE_SENTRY_DSN?: string
  readonly VITE_KOLVEX_FLAVOUR?: string
}
