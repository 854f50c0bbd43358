// Stands in for a view that is not built yet, named after its route.
export function RoutePlaceholder({ name }: { name: string }) {
  return <div className="route-placeholder" data-testid={`route-${name}`} data-route={name} />;
}
