// The hourly rate and currency that the reports count earnings with. Both live in the native Jira
// settings beside the connection; a change is saved 500 ms after the last edit, and the save reads the
// stored settings again first and changes only the rate and currency, so a connection edited since
// this section loaded (the connection screens, the gate's restore from the vault) is never put back.
import { Alert, NativeSelect, Stack, Text, TextInput, Title } from '@mantine/core'
import { useEffect, useRef, useState } from 'react'
import type { ConfigDto } from '../../../shared/bridge'
import { getConfig, saveConfig } from '../../../shared/commands/client'
import { errorMessage } from '../../../shared/offline/isNetworkError'

export const CURRENCIES = [
  { value: 'CZK', label: 'CZK — Czech koruna' },
  { value: 'EUR', label: 'EUR — Euro' },
  { value: 'USD', label: 'USD — US dollar' },
  { value: 'GBP', label: 'GBP — British pound' },
  { value: 'PLN', label: 'PLN — Polish zloty' },
] as const

export const DEFAULT_CURRENCY = 'CZK'
export const RATE_SAVE_DELAY_MS = 500
export const INVALID_RATE_MESSAGE = 'Hourly rate must be a non-negative number'

/** What the rate field keeps of a typed text: digits and the first separator ("." or ","). */
export function filterRateInput(text: string): string {
  let separatorSeen = false
  let kept = ''
  for (const ch of text) {
    if (ch >= '0' && ch <= '9') kept += ch
    else if (ch === '.' || ch === ',') {
      if (!separatorSeen) kept += ch
      separatorSeen = true
    }
  }
  return kept
}

/** The rate a field text stands for: null for an empty field, NaN or a negative number when invalid. */
export function parseRate(text: string): number | null {
  const trimmed = text.trim()
  if (trimmed === '') return null
  return Number(trimmed.replace(',', '.'))
}

function isValidRate(rate: number | null): boolean {
  return rate === null || (Number.isFinite(rate) && rate >= 0)
}

/** A stored connection: all three of its values are present. */
function hasConnection(config: ConfigDto): boolean {
  return config.baseUrl !== '' && config.email !== '' && config.apiToken !== ''
}

export type RateSaveOutcome = 'saved' | 'unchanged' | 'no-connection'

/**
 * Stores the rate and currency into the settings as they are now, leaving the connection as it is.
 * Nothing is written when no connection is stored or both values already equal the stored ones.
 */
export async function saveRateAndCurrency(rate: number | null, currency: string): Promise<RateSaveOutcome> {
  const stored = await getConfig()
  if (!hasConnection(stored)) return 'no-connection'
  if ((stored.hourlyRate ?? null) === rate && (stored.currency ?? null) === currency) return 'unchanged'
  await saveConfig(stored.baseUrl, stored.email, stored.apiToken, rate, currency)
  return 'saved'
}

export function ReportingSection() {
  const [rateText, setRateText] = useState('')
  const [currency, setCurrency] = useState(DEFAULT_CURRENCY)
  const [error, setError] = useState<string | null>(null)
  const [loaded, setLoaded] = useState(false)
  const mounted = useRef(true)
  // One save at a time, in the order they were asked for, so an older one never lands last.
  const saving = useRef<Promise<unknown>>(Promise.resolve())

  useEffect(() => {
    mounted.current = true
    getConfig().then(
      (config) => {
        if (!mounted.current) return
        setRateText(typeof config.hourlyRate === 'number' ? String(config.hourlyRate) : '')
        setCurrency(config.currency || DEFAULT_CURRENCY)
        setLoaded(true)
      },
      (failure: unknown) => console.warn('[config] get_config failed:', failure),
    )
    return () => {
      mounted.current = false
    }
  }, [])

  // The load counts as a change: a missing currency gets stored as the default once.
  useEffect(() => {
    if (!loaded) return
    const wait = setTimeout(() => {
      setError(null)
      const rate = parseRate(rateText)
      if (!isValidRate(rate)) {
        setError(INVALID_RATE_MESSAGE)
        return
      }
      saving.current = saving.current
        .then(() => saveRateAndCurrency(rate, currency))
        .catch((failure: unknown) => {
          if (mounted.current) setError(errorMessage(failure))
        })
    }, RATE_SAVE_DELAY_MS)
    return () => clearTimeout(wait)
  }, [loaded, rateText, currency])

  return (
    <Stack gap="lg" data-testid="settings-reporting">
      <Stack gap={4}>
        <Title order={3}>Reporting</Title>
        <Text size="sm" c="dimmed">
          Set your hourly rate to see total earnings on the Reports tab. Earnings stay hidden behind a click-to-reveal
          eye icon — useful when working in openspaces.
        </Text>
      </Stack>
      <TextInput
        label="Hourly rate"
        inputMode="decimal"
        placeholder="e.g. 1500"
        value={rateText}
        onChange={(event) => setRateText(filterRateInput(event.currentTarget.value))}
        description="Leave empty to disable the earnings card entirely."
        inputWrapperOrder={['label', 'input', 'description', 'error']}
        maw={320}
      />
      <NativeSelect
        label="Currency"
        data={CURRENCIES.map((c) => ({ value: c.value, label: c.label }))}
        value={currency}
        onChange={(event) => setCurrency(event.currentTarget.value)}
        maw={320}
      />
      {error !== null && (
        <Alert color="danger" variant="light" role="alert" data-testid="reporting-error">
          {error}
        </Alert>
      )}
    </Stack>
  )
}
