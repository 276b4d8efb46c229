// Appearance: light, dark or the system's mode; the palette (in its Mono or Dual group); the time
// format of the tray label; and whether palette and mode are shared across the user's devices.
import {
  Divider,
  Group,
  SimpleGrid,
  Stack,
  Switch,
  Text,
  Title,
  UnstyledButton,
  useMantineColorScheme,
} from '@mantine/core'
import { useColorScheme } from '@mantine/hooks'
import { IconDeviceDesktop, IconMoon, IconSun } from '@tabler/icons-react'
import { useEffect, useRef, useState } from 'react'
import { setAppIcon, setWidgetFormat, type WidgetFormat } from '../../../shared/commands/client'
import { applyPalette, writeLocalSetting } from '../../../shared/theme/appearance'
import type { AppearanceMode } from '../../../shared/theme/colourMode'
import { usePalette } from '../../../shared/theme/usePalette'
import { WIDGET_FORMAT_STORAGE_KEY, storedWidgetFormat } from '../../../shared/ui/widgetFormat'
import { useConfig } from '../../config/ConfigProvider'
import { ChoiceCard, ModeCard, PaletteCard, SettingsBlock } from '../cards'
import { PALETTE_GROUPS, WIDGET_FORMATS, isDarkMode, paletteGroupOf, type PaletteGroup } from '../appearanceOptions'

const MODES = [
  { value: 'light', label: 'Light', Icon: IconSun },
  { value: 'dark', label: 'Dark', Icon: IconMoon },
  { value: 'system', label: 'System', Icon: IconDeviceDesktop },
] as const

const quiet = (what: string) => (error: unknown) => console.warn(`[settings] ${what} failed:`, error)

export function AppearanceSection() {
  const { colorScheme, setColorScheme } = useMantineColorScheme()
  const systemMode = useColorScheme('light', { getInitialValueInEffect: false })
  const { appConfig, setShareTheme, syncThemePayload } = useConfig()
  const mode: AppearanceMode = colorScheme === 'auto' ? 'system' : colorScheme
  const dark = isDarkMode(mode, systemMode)
  const palette = usePalette()
  const [group, setGroup] = useState<PaletteGroup>(() => paletteGroupOf(palette))
  const [format, setFormat] = useState<WidgetFormat>(() => storedWidgetFormat())

  // Whoever changes the palette, the list shows its group.
  useEffect(() => setGroup(paletteGroupOf(palette)), [palette])

  // The tray label and the application icon start out matching the stored choices.
  const started = useRef(false)
  useEffect(() => {
    if (started.current) return
    started.current = true
    setWidgetFormat(format).catch(quiet('set_widget_format'))
    setAppIcon(palette, dark, mode).catch(quiet('set_app_icon'))
  }, [format, palette, dark, mode])

  const chooseMode = (next: AppearanceMode) => {
    setColorScheme(next === 'system' ? 'auto' : next)
    setAppIcon(palette, isDarkMode(next, systemMode), next).catch(quiet('set_app_icon'))
    syncThemePayload(palette, next)
  }

  const choosePalette = (next: string) => {
    setAppIcon(next, dark, mode).catch(quiet('set_app_icon'))
    applyPalette(next)
    syncThemePayload(next, mode)
  }

  const chooseFormat = (next: WidgetFormat) => {
    setFormat(next)
    writeLocalSetting(WIDGET_FORMAT_STORAGE_KEY, next)
    setWidgetFormat(next).catch(quiet('set_widget_format'))
  }

  const changeSharing = (on: boolean) => {
    setShareTheme(on)
    if (on) syncThemePayload(palette, mode)
  }

  return (
    <Stack gap="lg" pb="md">
      <Title order={3}>Appearance</Title>
      <SettingsBlock title="Theme">
        <Group gap={10} grow role="group" aria-label="Theme">
          {MODES.map(({ value, label, Icon }) => (
            <ModeCard
              key={value}
              value={value}
              label={label}
              Icon={Icon}
              selected={mode === value}
              onClick={() => chooseMode(value)}
            />
          ))}
        </Group>
      </SettingsBlock>
      <Divider />
      <SettingsBlock
        title="Color palette"
        right={
          <Group
            gap={2}
            role="group"
            aria-label="Palette color mode"
            style={{ background: 'var(--kv-bg-level1)', borderRadius: 8, padding: 2 }}
          >
            {(['mono', 'dual'] as const).map((value) => (
              <UnstyledButton
                key={value}
                aria-pressed={group === value}
                onClick={() => setGroup(value)}
                fz="xs"
                fw={600}
                style={{
                  padding: '3px 12px',
                  borderRadius: 6,
                  background: group === value ? 'var(--kv-bg-surface)' : 'transparent',
                  color: group === value ? 'var(--kv-text-primary)' : 'var(--kv-text-secondary)',
                  boxShadow: group === value ? '0 1px 2px rgba(0,0,0,0.12)' : 'none',
                }}
              >
                {value === 'mono' ? 'Mono' : 'Dual'}
              </UnstyledButton>
            ))}
          </Group>
        }
      >
        <SimpleGrid cols={3} spacing={10} data-testid="palette-grid">
          {PALETTE_GROUPS[group].map((id) => (
            <PaletteCard
              key={id}
              value={id}
              selected={palette === id}
              isDark={dark}
              onClick={() => choosePalette(id)}
            />
          ))}
        </SimpleGrid>
      </SettingsBlock>
      <Divider />
      <SettingsBlock title="Widget" description="Time format shown in the menu bar.">
        <SimpleGrid cols={2} spacing={10} role="group" aria-label="Widget time format">
          {WIDGET_FORMATS.map((option) => {
            const selected = option.value === format
            return (
              <ChoiceCard
                key={option.value}
                label={option.description}
                selected={selected}
                onClick={() => chooseFormat(option.value)}
                style={{ padding: '10px 12px', gap: 0 }}
              >
                <Text
                  size="lg"
                  fw={700}
                  style={{ fontVariantNumeric: 'tabular-nums' }}
                  c={selected ? 'var(--kv-primary-softColor, var(--kv-primary-500))' : undefined}
                >
                  {option.example}
                </Text>
                <Text size="xs" c="var(--kv-text-secondary)">
                  {option.description}
                </Text>
              </ChoiceCard>
            )
          })}
        </SimpleGrid>
      </SettingsBlock>
      <Divider />
      <Group justify="space-between" wrap="nowrap" align="flex-start">
        <Stack gap={2}>
          <Text fw={600} size="sm">
            Share theme across devices
          </Text>
          <Text size="xs" c="var(--kv-text-secondary)">
            When on, your palette and dark/light mode are synced in real time to all devices where you're signed in.
          </Text>
        </Stack>
        <Switch
          aria-label="Share theme across devices"
          checked={appConfig.shareTheme}
          onChange={(event) => changeSharing(event.currentTarget.checked)}
        />
      </Group>
    </Stack>
  )
}
