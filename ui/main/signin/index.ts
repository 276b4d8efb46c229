export { SignInScreen, type SignInScreenProps } from './SignInScreen'
export { CompleteProfileForm, profileDefaults } from './CompleteProfileForm'
export { BrowserSignIn, useBrowserSignIn, relayedError } from './BrowserSignIn'
export * from './rules'
