// The form of a new entry, in the shell's "New entry" and fill-gap drawers; it lives in ../day.
export { AddEntryForm, type AddEntryFormProps } from '../day/AddEntryForm'
