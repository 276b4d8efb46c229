// The five hand-drawn palettes. Their identifying colours and primary ramps are fixed; "kolvex" is
// given in full. The variant tokens and neutral ramps of the others follow the "kolvex" pattern:
// neutral greys tinted towards each palette's text colours, dark neutral variants from the dark ramp.
import { mixHex, readableOn } from './colour'
import { STATUS_COLOURS } from './derive'
import {
  ramp,
  type AccentGroup,
  type ColourScheme,
  type ColourSchemes,
  type NeutralGroup,
  type NeutralVariants,
  type Ramp,
} from './scheme'

/** The colours that identify a hand-made scheme. */
interface Identity {
  body: string
  surface: string
  popup: string
  level1: string
  level2: string
  level3: string
  textPrimary: string
  textSecondary: string
  textTertiary: string
  divider: string
}

const identity = (
  body: string,
  surface: string,
  popup: string,
  level1: string,
  level2: string,
  level3: string,
  textPrimary: string,
  textSecondary: string,
  textTertiary: string,
  divider: string,
): Identity => ({ body, surface, popup, level1, level2, level3, textPrimary, textSecondary, textTertiary, divider })

/** Variant tokens of an accent ramp in the pattern of the "kolvex" schemes. */
function accentVariants(r: Ramp, dark: boolean): AccentGroup {
  if (!dark) {
    const hoverTint = mixHex(r[50], r[100], 0.5)
    return {
      ...r,
      solidBg: r[500],
      solidHoverBg: mixHex(r[500], r[600], 0.5),
      solidActiveBg: mixHex(r[600], r[700], 0.5),
      solidColor: readableOn(r[500]),
      softBg: r[200],
      softHoverBg: mixHex(r[200], r[300], 0.6),
      softColor: r[800],
      plainColor: r[600],
      plainHoverBg: hoverTint,
      outlinedBorder: r[400],
      outlinedColor: r[600],
      outlinedHoverBg: hoverTint,
    }
  }
  const softBg = mixHex(r[100], r[200], 0.5)
  const plain = mixHex(r[600], r[500], 0.7)
  return {
    ...r,
    solidBg: r[500],
    solidHoverBg: mixHex(r[500], r[400], 0.5),
    solidActiveBg: r[400],
    solidColor: readableOn(r[500]),
    softBg,
    softHoverBg: mixHex(r[200], r[100], 0.7),
    softColor: r[600],
    plainColor: plain,
    plainHoverBg: softBg,
    outlinedBorder: mixHex(r[300], r[200], 0.5),
    outlinedColor: plain,
    outlinedHoverBg: softBg,
  }
}

/** A light neutral ramp: greys from the surfaces to the text, tinted like the text. */
function lightNeutral(id: Identity): Ramp {
  return ramp([
    mixHex(id.body, id.surface, 0.5),
    id.level1,
    id.divider,
    mixHex(id.textSecondary, id.divider, 0.18),
    mixHex(id.textSecondary, id.divider, 0.49),
    mixHex(id.textSecondary, id.divider, 0.78),
    id.textSecondary,
    mixHex(id.textPrimary, id.textSecondary, 0.48),
    mixHex(id.textPrimary, id.textSecondary, 0.89),
    mixHex(id.textPrimary, '#000000', 0.5),
  ])
}

/** A dark neutral ramp, dark (50) to light (900). */
function darkNeutral(id: Identity): Ramp {
  return ramp([
    mixHex(id.body, id.surface, 0.5),
    mixHex(id.surface, id.level1, 0.75),
    mixHex(id.level1, id.level2, 0.5),
    mixHex(id.textSecondary, id.level2, 0.1),
    mixHex(id.textSecondary, id.level2, 0.38),
    mixHex(id.textSecondary, id.level2, 0.71),
    mixHex(id.textPrimary, id.textSecondary, 0.07),
    mixHex(id.textPrimary, id.textSecondary, 0.44),
    mixHex(id.textPrimary, id.textSecondary, 0.74),
    id.textPrimary,
  ])
}

/** The dark neutral variants, taken from the dark ramp as in "kolvex". */
function darkNeutralVariants(r: Ramp, textPrimary: string): NeutralVariants {
  return {
    plainColor: r[600],
    plainHoverBg: r[200],
    plainHoverColor: textPrimary,
    plainActiveBg: r[300],
    softBg: r[200],
    softHoverBg: r[300],
    softColor: r[800],
    softActiveColor: r[900],
    softActiveBg: mixHex(r[400], r[300], 0.36),
    outlinedColor: r[700],
    outlinedBorder: r[300],
    outlinedHoverBg: r[200],
    outlinedHoverBorder: r[400],
    outlinedActiveBg: r[300],
  }
}

function handScheme(
  id: Identity,
  primary: AccentGroup,
  secondary: AccentGroup,
  neutral: NeutralGroup,
  dark: boolean,
): ColourScheme {
  const status = STATUS_COLOURS[dark ? 'dark' : 'light']
  return {
    primary,
    secondary,
    neutral,
    success: status.success,
    warning: status.warning,
    danger: status.danger,
    background: {
      body: id.body,
      surface: id.surface,
      popup: id.popup,
      level1: id.level1,
      level2: id.level2,
      level3: id.level3,
    },
    text: { primary: id.textPrimary, secondary: id.textSecondary, tertiary: id.textTertiary },
    divider: id.divider,
  }
}

function handSchemes(
  light: Identity,
  dark: Identity,
  lightRamp: string[],
  darkRamp: string[],
  secondaryRamps?: { light: string[]; dark: string[] },
): ColourSchemes {
  const lightPrimary = accentVariants(ramp(lightRamp), false)
  const darkPrimary = accentVariants(ramp(darkRamp), true)
  const lightSecondary = secondaryRamps ? accentVariants(ramp(secondaryRamps.light), false) : lightPrimary
  const darkSecondary = secondaryRamps ? accentVariants(ramp(secondaryRamps.dark), true) : darkPrimary
  const darkRampNeutral = darkNeutral(dark)
  return {
    light: handScheme(light, lightPrimary, lightSecondary, lightNeutral(light), false),
    dark: handScheme(
      dark,
      darkPrimary,
      darkSecondary,
      { ...darkRampNeutral, ...darkNeutralVariants(darkRampNeutral, dark.textPrimary) },
      true,
    ),
  }
}

export const vynColorSchemes = handSchemes(
  identity(
    '#f2f6f5',
    '#ffffff',
    '#ffffff',
    '#eaf0ee',
    '#e0e6e4',
    '#d3d9d7',
    '#0d1312',
    '#484f4d',
    '#767c7a',
    '#d9e0de',
  ),
  identity(
    '#141818',
    '#1a1f1e',
    '#222827',
    '#222827',
    '#2a302f',
    '#323837',
    '#dde2e1',
    '#8f9594',
    '#5e6463',
    '#2a302f',
  ),
  ['#def9f2', '#c5f3e8', '#8de5d1', '#5fd2ba', '#45cab1', '#00c0aa', '#009f86', '#007863', '#005342', '#003529'],
  ['#001712', '#00231b', '#003a2e', '#005e4d', '#008a74', '#00c0aa', '#4dd0b7', '#89e1ce', '#b4ecde', '#daf6ee'],
)

const kolvexLightPrimary: AccentGroup = {
  ...ramp([
    '#fdfde6',
    '#f9f9bf',
    '#f2f280',
    '#e6e640',
    '#d4d410',
    '#c0c000',
    '#9e9e00',
    '#787800',
    '#525200',
    '#323200',
  ]),
  solidBg: '#c0c000',
  solidHoverBg: '#a8a800',
  solidActiveBg: '#888800',
  solidColor: '#1a1a00',
  softBg: '#f2f280',
  softHoverBg: '#e8e840',
  softColor: '#525200',
  plainColor: '#9e9e00',
  plainHoverBg: '#fafac8',
  outlinedBorder: '#d4d410',
  outlinedColor: '#9e9e00',
  outlinedHoverBg: '#fafac8',
}
const kolvexDarkPrimary: AccentGroup = {
  ...ramp([
    '#181800',
    '#222200',
    '#363600',
    '#585800',
    '#888800',
    '#c0c000',
    '#d4d430',
    '#e6e660',
    '#f0f09a',
    '#f9f9d0',
  ]),
  solidBg: '#c0c000',
  solidHoverBg: '#a8a800',
  solidActiveBg: '#888800',
  solidColor: '#0c0c00',
  softBg: '#282800',
  softHoverBg: '#323200',
  softColor: '#d4d430',
  plainColor: '#d0d020',
  plainHoverBg: '#282800',
  outlinedBorder: '#484800',
  outlinedColor: '#d0d020',
  outlinedHoverBg: '#282800',
}

export const kolvexColorSchemes: ColourSchemes = {
  light: handScheme(
    identity(
      '#f7f7ef',
      '#ffffff',
      '#ffffff',
      '#f0f0e4',
      '#e6e6d8',
      '#dcdccc',
      '#121200',
      '#48483a',
      '#707060',
      '#e0e0d4',
    ),
    kolvexLightPrimary,
    kolvexLightPrimary,
    ramp([
      '#f8f8f3',
      '#f0f0e8',
      '#e0e0d4',
      '#c4c4b4',
      '#969684',
      '#6a6a5a',
      '#48483a',
      '#2e2e22',
      '#181810',
      '#080806',
    ]),
    false,
  ),
  dark: handScheme(
    identity(
      '#161610',
      '#1e1e16',
      '#262620',
      '#262620',
      '#2e2e26',
      '#36362e',
      '#e8e8d8',
      '#929280',
      '#626254',
      '#2e2e26',
    ),
    kolvexDarkPrimary,
    kolvexDarkPrimary,
    {
      ...ramp([
        '#1a1a14',
        '#20201a',
        '#2a2a22',
        '#38382e',
        '#545448',
        '#757568',
        '#989888',
        '#b8b8a8',
        '#d2d2c4',
        '#eaeade',
      ]),
      plainColor: '#989888',
      plainHoverBg: '#2a2a22',
      plainHoverColor: '#e8e8d8',
      plainActiveBg: '#38382e',
      softBg: '#2a2a22',
      softHoverBg: '#38382e',
      softColor: '#d2d2c4',
      softActiveColor: '#eaeade',
      softActiveBg: '#424236',
      outlinedColor: '#b8b8a8',
      outlinedBorder: '#38382e',
      outlinedHoverBg: '#2a2a22',
      outlinedHoverBorder: '#545448',
      outlinedActiveBg: '#38382e',
    },
    true,
  ),
}

export const loveColorSchemes = handSchemes(
  identity(
    '#f5f2f3',
    '#ffffff',
    '#ffffff',
    '#edeaeb',
    '#e3e0e1',
    '#d6d3d4',
    '#120d0e',
    '#494242',
    '#756e6e',
    '#dedad9',
  ),
  identity(
    '#171516',
    '#1e1b1c',
    '#262223',
    '#262223',
    '#2e2a2b',
    '#383334',
    '#e6e0e0',
    '#918b8b',
    '#615b5b',
    '#2e2a2b',
  ),
  ['#fce8f1', '#f9cee3', '#f09dc5', '#e36da5', '#d44080', '#c2185b', '#a00f48', '#7b0836', '#550424', '#330014'],
  ['#1f0010', '#2e0018', '#4a0027', '#750040', '#a3085a', '#c2185b', '#d44a80', '#e580a8', '#f0afc8', '#fbe0ec'],
)

export const halloweenColorSchemes = handSchemes(
  identity(
    '#f6f6f6',
    '#ffffff',
    '#ffffff',
    '#ebebeb',
    '#e0e0e0',
    '#d5d5d5',
    '#111111',
    '#494949',
    '#717171',
    '#dadada',
  ),
  identity(
    '#161616',
    '#202020',
    '#282828',
    '#282828',
    '#323232',
    '#3d3d3d',
    '#e2e2e2',
    '#9e9e9e',
    '#6a6a6a',
    '#323232',
  ),
  ['#ffebe5', '#ffd0c2', '#ffa48a', '#ff754d', '#ff5524', '#ff5625', '#d63000', '#992200', '#5c1500', '#2e0a00'],
  ['#240800', '#380d00', '#5c1500', '#8f2000', '#cc2e00', '#ff5625', '#ff693d', '#ff987a', '#ffc4b3', '#ffe3db'],
)

export const czechColorSchemes = handSchemes(
  identity(
    '#f6f7f8',
    '#ffffff',
    '#ffffff',
    '#ecedef',
    '#e1e3e6',
    '#d5d8dc',
    '#0e1012',
    '#494f55',
    '#70777e',
    '#dbdee1',
  ),
  identity(
    '#141618',
    '#1c1f22',
    '#24272b',
    '#24272b',
    '#2e3236',
    '#383d42',
    '#dde0e3',
    '#969ea6',
    '#656d76',
    '#2e3236',
  ),
  ['#edf4fd', '#d7e7fa', '#a5caf3', '#62a3ea', '#2780e2', '#11457e', '#0d3663', '#0a2748', '#06192d', '#030c16'],
  ['#020a12', '#051424', '#08203a', '#0d345e', '#134f90', '#11457e', '#1b6cc6', '#4290e6', '#81b5ee', '#c9dff8'],
  {
    light: [
      '#fdeced',
      '#fbd5d6',
      '#f6a2a4',
      '#f05c60',
      '#eb2d33',
      '#d7141a',
      '#a81014',
      '#750b0e',
      '#460708',
      '#250305',
    ],
    dark: [
      '#210304',
      '#330506',
      '#54080a',
      '#830c10',
      '#b11015',
      '#d7141a',
      '#ee444a',
      '#f37c80',
      '#f8b0b2',
      '#fcdadb',
    ],
  },
)
