// The three fields of a Jira connection, shared by the create and edit forms and the set-up wizard:
// login e-mail (leaving it guesses the site address), base URL (always editable) and API token with
// the way to Atlassian's token page. The token lives only in the caller's component state.
import { Anchor, PasswordInput, Stack, Text, TextInput } from '@mantine/core'
import { openUrl } from '../../shared/commands/client'
import type { ConnectionValues } from './store'
import { API_TOKEN_PAGE_TEXT, API_TOKEN_PAGE_URL, deriveSiteUrl, EXAMPLE_EMAIL, EXAMPLE_SITE_URL } from './siteUrl'

export interface ConnectionFieldsProps {
  values: ConnectionValues
  onChange: (values: ConnectionValues) => void
  /** The e-mail field takes the focus (when it starts empty). */
  focusEmail?: boolean
  tokenPlaceholder?: string
  tokenAutoComplete?: 'new-password' | 'current-password'
}

export function ConnectionFields({
  values,
  onChange,
  focusEmail = false,
  tokenPlaceholder = 'Your Atlassian API token',
  tokenAutoComplete = 'new-password',
}: ConnectionFieldsProps) {
  const set = (patch: Partial<ConnectionValues>) => onChange({ ...values, ...patch })
  return (
    <Stack gap="sm">
      <TextInput
        label="Jira login email"
        type="email"
        placeholder={EXAMPLE_EMAIL}
        autoComplete="email"
        data-autofocus={focusEmail || undefined}
        autoFocus={focusEmail}
        value={values.email}
        onChange={(event) => set({ email: event.currentTarget.value })}
        onBlur={() => {
          const baseUrl = deriveSiteUrl(values.email, values.baseUrl)
          if (baseUrl !== values.baseUrl) set({ baseUrl })
        }}
      />
      <TextInput
        label="Jira Base URL"
        placeholder={EXAMPLE_SITE_URL}
        autoComplete="off"
        value={values.baseUrl}
        onChange={(event) => set({ baseUrl: event.currentTarget.value })}
      />
      <div>
        <PasswordInput
          label="API Token"
          placeholder={tokenPlaceholder}
          autoComplete={tokenAutoComplete}
          value={values.apiToken}
          onChange={(event) => set({ apiToken: event.currentTarget.value })}
        />
        <Text size="xs" c="dimmed" mt={4}>
          Create at{' '}
          <Anchor
            size="xs"
            href={API_TOKEN_PAGE_URL}
            onClick={(event) => {
              event.preventDefault()
              openUrl(API_TOKEN_PAGE_URL).catch((error: unknown) =>
                console.warn('[connection] open_url failed:', error),
              )
            }}
          >
            {API_TOKEN_PAGE_TEXT}
          </Anchor>
        </Text>
      </div>
    </Stack>
  )
}
