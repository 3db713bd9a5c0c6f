# The scripts' usage errors, said one way: sourced by a script that has set
# `usage` (its usage line) before it reads its arguments.

# The problem and the usage line on standard error, then exit code 2.
usage_error() {
  printf '%s: %s\n%s\n' "$(basename "$0")" "$1" "$usage" >&2
  exit 2
}

# need_value "$@" for an option that takes the next argument as its value: there
# must be one, and an argument beginning with -- is the next option, not a value.
need_value() {
  [[ $# -ge 2 && "$2" != --* ]] || usage_error "$1 needs a value"
}
