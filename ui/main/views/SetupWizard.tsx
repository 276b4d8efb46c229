// The first-run flow: the set-up wizard of its own module.
export { SetupWizard, type SetupWizardProps } from '../wizard/SetupWizard'
