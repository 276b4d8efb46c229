import { MantineProvider } from '@mantine/core'
import { render, screen } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { PALETTES } from '../../shared/theme/palettes'
import { RunningAnimation } from './RunningAnimation'
import { runningAnimationFor } from './runningAnimation'

describe('the running animation', () => {
  it("has one 22 × 22 document of 160 frames per palette, in its accent; an unknown palette takes the default's", () => {
    const names = new Set<string>()
    for (const { id } of PALETTES) {
      const data = runningAnimationFor(id) as {
        w: number
        h: number
        ip: number
        op: number
        nm: string
        layers: unknown[]
      }
      expect([data.w, data.h, data.ip, data.op, data.layers.length]).toEqual([22, 22, 0, 160, 3])
      names.add(JSON.stringify(data.layers))
    }
    expect(names.size).toBe(PALETTES.length)
    expect(runningAnimationFor('no-such-palette')).toBe(runningAnimationFor('kolvex'))
  })

  it("plays the palette's document in a loop over frames 0 to 159 at speed 0.8", async () => {
    localStorage.setItem('color-palette', 'halloween')
    render(
      <MantineProvider env="test">
        <RunningAnimation />
      </MantineProvider>,
    )
    const player = await screen.findByTestId('player')
    expect(player.getAttribute('data-src-name')).toBe('running halloween')
    expect(player.getAttribute('data-loop')).toBe('true')
    expect(player.getAttribute('data-speed')).toBe('0.8')
    expect(player.getAttribute('data-segment')).toBe('[0,159]')
  })
})
