// The choice cards of the appearance and general settings: a palette's miniature window, the
// palette, mode and timeline cards.
import { Group, Stack, Text, UnstyledButton } from '@mantine/core'
import type { Icon } from '@tabler/icons-react'
import type { CSSProperties, ReactNode } from 'react'
import { PALETTE_LABELS, PALETTE_PREVIEW_TOKENS, previewTokens, type PreviewTokens } from './appearanceOptions'
import type { PaletteId } from '../../shared/theme/palettes'

/** A bordered card that is highlighted when selected; the shared frame of every choice card. */
export function ChoiceCard({
  selected,
  onClick,
  label,
  children,
  style,
}: {
  selected: boolean
  onClick: () => void
  label: string
  children: ReactNode
  style?: CSSProperties
}) {
  return (
    <UnstyledButton
      className="kv-choice-card"
      onClick={onClick}
      aria-label={label}
      aria-pressed={selected}
      data-selected={selected ? 'true' : 'false'}
      style={{
        border: `2px solid ${selected ? 'var(--kv-primary-500)' : 'var(--kv-divider)'}`,
        background: selected ? 'var(--kv-primary-softBg, var(--kv-primary-soft))' : 'var(--kv-bg-surface)',
        borderRadius: 10,
        padding: 8,
        display: 'flex',
        flexDirection: 'column',
        gap: 6,
        transition: 'border-color 150ms, background 150ms',
        ...style,
      }}
    >
      {children}
    </UnstyledButton>
  )
}

const LINE_WIDTHS = ['62%', '48%', '71%']

/** A palette's miniature window: top bar, a header row and three list rows. */
export function PalettePreview({ tokens }: { tokens: PreviewTokens }) {
  return (
    <div
      data-testid="palette-preview"
      data-body={tokens.body}
      style={{
        aspectRatio: '16 / 11',
        width: '100%',
        borderRadius: 6,
        background: tokens.body,
        overflow: 'hidden',
        display: 'flex',
        flexDirection: 'column',
      }}
    >
      <div
        style={{
          height: '20%',
          background: tokens.surface,
          borderBottom: `1px solid ${tokens.divider}`,
          display: 'flex',
          alignItems: 'center',
          gap: 4,
          padding: '0 6%',
        }}
      >
        <div style={{ flex: 1, height: '30%', borderRadius: 2, background: tokens.level1 }} />
        <div style={{ width: '14%', height: '40%', borderRadius: 2, background: tokens.primary }} />
      </div>
      <div style={{ display: 'flex', alignItems: 'center', gap: 4, padding: '5% 6% 3%' }}>
        <div style={{ width: '28%', height: 4, borderRadius: 2, background: tokens.textPrimary }} />
        <div style={{ width: '18%', height: 4, borderRadius: 2, background: tokens.level1 }} />
        <div style={{ flex: 1 }} />
        <div style={{ width: '16%', height: 5, borderRadius: 2, background: tokens.primary }} />
      </div>
      {LINE_WIDTHS.map((width) => (
        <div
          key={width}
          style={{
            margin: '0 6% 3%',
            padding: '3% 4%',
            background: tokens.surface,
            border: `1px solid ${tokens.divider}`,
            borderRadius: 3,
            display: 'flex',
            alignItems: 'center',
            gap: 4,
          }}
        >
          <div style={{ width: 10, height: 4, borderRadius: 2, background: tokens.secondarySoft, flex: 'none' }} />
          <div style={{ flex: 1 }}>
            <div style={{ width, height: 3, borderRadius: 2, background: tokens.textSecondary }} />
          </div>
          <div style={{ width: 6, height: 3, borderRadius: 2, background: tokens.textTertiary, flex: 'none' }} />
        </div>
      ))}
    </div>
  )
}

export function PaletteCard({
  value,
  selected,
  isDark,
  onClick,
}: {
  value: PaletteId
  selected: boolean
  isDark: boolean
  onClick: () => void
}) {
  const label = PALETTE_LABELS[value]
  return (
    <ChoiceCard selected={selected} onClick={onClick} label={label}>
      <PalettePreview tokens={previewTokens(value, isDark)} />
      <div style={{ display: 'flex', alignItems: 'center', gap: 6 }}>
        <span
          style={{
            width: 8,
            height: 8,
            borderRadius: '50%',
            background: PALETTE_PREVIEW_TOKENS[value].light.primary,
            flex: 'none',
          }}
        />
        <Text
          size="xs"
          fw={selected ? 700 : 500}
          c={selected ? 'var(--kv-primary-softColor, var(--kv-primary-500))' : undefined}
          truncate
        >
          {label}
        </Text>
      </div>
    </ChoiceCard>
  )
}

export function ModeCard({
  label,
  Icon,
  selected,
  onClick,
}: {
  value: string
  label: string
  Icon: Icon
  selected: boolean
  onClick: () => void
}) {
  return (
    <ChoiceCard
      selected={selected}
      onClick={onClick}
      label={label}
      style={{ alignItems: 'center', padding: '10px 8px', flex: 1 }}
    >
      <Icon size={18} color={selected ? 'var(--kv-primary-500)' : 'var(--kv-text-secondary)'} />
      <Text
        size="sm"
        fw={selected ? 700 : 500}
        c={selected ? 'var(--kv-primary-softColor, var(--kv-primary-500))' : undefined}
      >
        {label}
      </Text>
    </ChoiceCard>
  )
}

const TICKS = [0, 25, 50, 75, 100]
const BLOCKS = [
  { left: 8, width: 20 },
  { left: 34, width: 14 },
  { left: 58, width: 26 },
]

/** "Visible" draws a miniature timeline above the rows; "Hidden" the same card without it. */
export function TimelineOptionCard({
  selected,
  onClick,
  label,
  withTimeline,
}: {
  selected: boolean
  onClick: () => void
  label: string
  withTimeline: boolean
}) {
  return (
    <ChoiceCard selected={selected} onClick={onClick} label={label} style={{ flex: 1 }}>
      <div
        style={{
          height: 54,
          borderRadius: 6,
          background: 'var(--kv-bg-body)',
          padding: 6,
          display: 'flex',
          flexDirection: 'column',
          gap: 4,
        }}
      >
        {withTimeline && (
          <div
            data-testid="timeline-miniature"
            style={{ position: 'relative', height: 14, borderRadius: 3, background: 'var(--kv-bg-level1)' }}
          >
            {TICKS.map((tick) => (
              <span
                key={tick}
                style={{
                  position: 'absolute',
                  left: `${tick}%`,
                  top: 0,
                  bottom: 0,
                  width: 1,
                  background: 'var(--kv-divider)',
                }}
              />
            ))}
            {BLOCKS.map((block) => (
              <span
                key={block.left}
                style={{
                  position: 'absolute',
                  left: `${block.left}%`,
                  width: `${block.width}%`,
                  top: 3,
                  bottom: 3,
                  borderRadius: 2,
                  background: 'var(--kv-primary-400)',
                }}
              />
            ))}
          </div>
        )}
        {[0, 1].map((row) => (
          <div
            key={row}
            style={{
              height: 8,
              borderRadius: 2,
              background: 'var(--kv-bg-surface)',
              border: '1px solid var(--kv-divider)',
            }}
          />
        ))}
      </div>
      <Text
        size="sm"
        fw={selected ? 700 : 500}
        c={selected ? 'var(--kv-primary-softColor, var(--kv-primary-500))' : undefined}
      >
        {label}
      </Text>
    </ChoiceCard>
  )
}

/** A titled block of a section, with an optional line of text and a control at the title's right. */
export function SettingsBlock({
  title,
  description,
  right,
  children,
}: {
  title: string
  description?: string
  right?: ReactNode
  children: ReactNode
}) {
  return (
    <Stack gap={10}>
      <Group justify="space-between" wrap="nowrap">
        <Text fw={600} size="sm">
          {title}
        </Text>
        {right}
      </Group>
      {description && (
        <Text size="xs" c="var(--kv-text-secondary)" mt={-6}>
          {description}
        </Text>
      )}
      {children}
    </Stack>
  )
}
