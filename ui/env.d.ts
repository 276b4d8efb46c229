/// <reference types="vite/client" />
interface ImportMetaEnv {
  readonly VITE_SENTRY_DSN?: string
  readonly VITE_KOLVEX_FLAVOUR?: string
  /** The hosted account service's address and public anonymous key; empty: no hosted service. */
  readonly VITE_HOSTED_URL?: string
  readonly VITE_HOSTED_ANON_KEY?: string
  /** The maker's web site shown in the about dialog; empty: none shown. */
  readonly VITE_MAKER_URL?: string
  /** The browser extension's store listings (https); empty: the stores' search pages. */
  readonly VITE_CHROME_STORE_URL?: string
  readonly VITE_FIREFOX_STORE_URL?: string
}

/** The application's version, from the native build's project line (tools/appVersion.ts). */
declare const __KOLVEX_VERSION__: string

/** The public-holiday data's version, "date-holidays@x.y.z" (tools/holidayDataVersion.ts). */
declare const __HOLIDAY_DATA_VERSION__: string
