# Setup shared by the command-line tests of statecast: the check helpers, the
# templates of the source tree, and a scratch directory to work in (removed
# at the end).  Source it from a script that sets -u.
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../../../testsupport/cli_check.sh"
export VOSHOME="$VOS_SRC/frontends/templates"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
