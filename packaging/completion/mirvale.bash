# SPDX-License-Identifier: MIT
# bash completion for mirvale.
