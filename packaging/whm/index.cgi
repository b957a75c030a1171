#!/bin/sh
exec /usr/bin/tavrell-cpanel-plugin whm-cgi
