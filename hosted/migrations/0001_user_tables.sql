-- The user's tables as the pages read and write them through the service's REST interface. Every
-- row belongs to one account (the owner column references the auth schema's users, so deleting an
-- account takes its rows along). Only key and owner columns are required: the pages upsert with
-- only the fields they change, and every other column is nullable or has a default.

create table public.profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  full_name text,
  phone text,
  avatar_url text,
  updated_at timestamptz
);

create table public.active_timer (
  id uuid primary key references auth.users (id) on delete cascade,
  is_running boolean default false,
  jira_issue_key text,
  start_time timestamptz,
  updated_at timestamptz
);

create table public.app_configuration (
  id uuid primary key references auth.users (id) on delete cascade,
  share_theme boolean default false,
  theme_payload jsonb,
  updated_at timestamptz
);

create table public.goals (
  id uuid primary key references auth.users (id) on delete cascade,
  daily_hours numeric,
  -- Weekday mask, Sunday = bit 0.
  working_days integer,
  updated_at timestamptz
);

create table public.free_days (
  user_id uuid not null references auth.users (id) on delete cascade,
  day date not null,
  primary key (user_id, day)
);

create table public.draft_worklogs (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  started_at timestamptz,
  duration_sec integer,
  comment text,
  created_at timestamptz default now(),
  updated_at timestamptz default now()
);

-- The drafts list reads one user's rows, latest start first.
create index draft_worklogs_user_started on public.draft_worklogs (user_id, started_at desc);

create table public.favorite_issues (
  user_id uuid not null references auth.users (id) on delete cascade,
  issue_key text not null,
  issue_id text,
  summary text,
  created_at timestamptz default now(),
  primary key (user_id, issue_key)
);
