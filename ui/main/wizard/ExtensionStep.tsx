// The offer of the browser extension: a carousel of five slides (placeholder pictures for now), the two
// stores, and the check whether the extension reports to the program.
import { Button, Group, Stack, Text, Title, UnstyledButton } from '@mantine/core'
import { useEffect, useRef, useState } from 'react'
import { openUrl } from '../../shared/commands/client'
import { CHROME_STORE_URL, FIREFOX_STORE_URL } from '../../shared/extension/browserExtension'
import { LoadingButton } from '../../shared/ui/LoadingButton'
import { EXTENSION_SLIDES, isLiveHeartbeat, readHeartbeat } from './steps'

import type { ExtensionState } from './wizardModel'

/** How long a slide's text fades before the next one is set. */
export const SLIDE_FADE_MS = 180

export interface ExtensionStepProps {
  state: ExtensionState
  onState: (update: (state: ExtensionState) => ExtensionState) => void
  onContinue: () => void
  showMessage: (text: string, kind: 'error' | 'success') => void
}

const arrow = {
  position: 'absolute',
  top: '50%',
  transform: 'translateY(-50%)',
  width: 32,
  height: 32,
  borderRadius: '50%',
  fontSize: 20,
} as const

export function ExtensionStep({ state, onState, onContinue, showMessage }: ExtensionStepProps) {
  const [textVisible, setTextVisible] = useState(true)
  const fade = useRef<ReturnType<typeof setTimeout> | null>(null)
  /** The slide asked for last: quick clicks step on from it, not from the one still shown. */
  const target = useRef(state.slide)
  const count = EXTENSION_SLIDES.length
  if (fade.current === null) target.current = state.slide

  useEffect(
    () => () => {
      if (fade.current !== null) clearTimeout(fade.current)
    },
    [],
  )

  const toSlide = (index: number) => {
    const next = ((index % count) + count) % count
    target.current = next
    setTextVisible(false)
    if (fade.current !== null) clearTimeout(fade.current)
    fade.current = setTimeout(() => {
      fade.current = null
      onState((current) => ({ ...current, slide: next }))
      setTextVisible(true)
    }, SLIDE_FADE_MS)
  }

  const openStore = (url: string) => {
    openUrl(url).catch((error: unknown) => console.warn('[setup] open_url failed:', error))
    onState((current) => ({ ...current, storeOpened: true, detection: 'idle' }))
  }

  const detect = async () => {
    onState((current) => ({ ...current, detection: 'checking' }))
    const live = isLiveHeartbeat(await readHeartbeat())
    onState((current) => ({ ...current, detection: live ? 'success' : 'failed' }))
    if (live) showMessage('Plugin detected', 'success')
    else showMessage('No extension detected', 'error')
  }

  return (
    <Stack gap="md" w="100%" maw={460} data-testid="extension-step">
      <Title order={2} ta="center">
        Interested in the <em style={{ color: 'var(--kv-primary-500)' }}>browser extension</em>?
      </Title>
      <div
        style={{
          position: 'relative',
          aspectRatio: '16 / 9',
          border: '2px dashed var(--kv-divider)',
          borderRadius: 12,
          display: 'grid',
          placeItems: 'center',
        }}
      >
        <Text size="xs" tt="uppercase" c="dimmed" data-testid="slide-caption">
          Image {state.slide + 1} / {count}
        </Text>
        <UnstyledButton
          aria-label="Previous slide"
          onClick={() => toSlide(target.current - 1)}
          style={{ ...arrow, left: 8 }}
        >
          ‹
        </UnstyledButton>
        <UnstyledButton
          aria-label="Next slide"
          onClick={() => toSlide(target.current + 1)}
          style={{ ...arrow, right: 8 }}
        >
          ›
        </UnstyledButton>
      </div>
      <Group gap={6} justify="center">
        {EXTENSION_SLIDES.map((_, index) => (
          <UnstyledButton
            key={index}
            aria-label={`Go to slide ${index + 1}`}
            aria-current={index === state.slide || undefined}
            onClick={() => toSlide(index)}
            style={{
              width: index === state.slide ? 16 : 6,
              height: 6,
              borderRadius: 3,
              transition: 'width 0.2s',
              background: index === state.slide ? 'var(--kv-primary-500)' : 'var(--kv-divider)',
            }}
          />
        ))}
      </Group>
      <Text
        size="sm"
        ta="center"
        data-testid="slide-text"
        style={{
          height: '6.4em',
          lineHeight: 1.6,
          overflow: 'hidden',
          opacity: textVisible ? 1 : 0,
          transition: 'opacity 0.18s',
        }}
      >
        {EXTENSION_SLIDES[state.slide]}
      </Text>
      <Stack gap="xs">
        {!state.storeOpened ? (
          <Group grow>
            <Button variant="outline" onClick={() => openStore(CHROME_STORE_URL)}>
              Chrome
            </Button>
            <Button variant="outline" onClick={() => openStore(FIREFOX_STORE_URL)}>
              Firefox
            </Button>
          </Group>
        ) : state.detection === 'success' ? (
          <Button onClick={onContinue}>Continue</Button>
        ) : (
          <LoadingButton
            loading={state.detection === 'checking'}
            onClick={() => {
              void detect()
            }}
          >
            Detect plugin
          </LoadingButton>
        )}
        <Button variant="subtle" color="neutral" onClick={onContinue}>
          Skip
        </Button>
      </Stack>
    </Stack>
  )
}
